#include "screens/currencies_screen.h"

#include <charconv>
#include <cmath>

#include "currencies/currency_management.h"
#include "editing/input_rules.h"
#include "platform/decimal_text.h"
#include "platform/log.h"
#include "platform/number_format.h"
#include "platform/sqlite.h"
#include "platform/strings.h"
#include "records/migration_manager.h"
#include "records/queries.h"
#include "screens/entry_page.h"
#include "screens/pages.h"
#include "screens/record_forms.h"

namespace brellow::web {
namespace {

constexpr std::size_t kMaxCodeField = 16;
constexpr std::size_t kMaxRateField = 64;
constexpr std::size_t kMaxSearchField = 100;

TemplateData t(std::string_view key) { return text(localized(key)); }

std::string field(const WebRequest& request, std::string_view name) {
  const std::string* value = formField(request, name);
  return value ? *value : std::string();
}

// A switch posts "on" only while it is on.
bool switchedOn(const WebRequest& request) { return field(request, "on") == "true"; }

// A plain number such as 0.92 reads the same in every locale; otherwise the locale's way ("0,92").
std::optional<double> readRate(const std::string& typed) {
  if (typed.empty() || typed.size() > kMaxRateField) return std::nullopt;
  double value = 0;
  const char* end = typed.data() + typed.size();
  auto [stop, error] = decimalFromChars(typed.data(), end, value);
  if (error == std::errc() && stop == end) return value;
  return parseDecimal(typed);
}

// The record the form's `code` names, or none (the caller refuses).
Currency* namedCurrency(const WebRequest& request, AppViewModel& vm) {
  const std::string code = field(request, "code");
  if (code.empty() || code.size() > kMaxCodeField || textError(code, "the currency")) return nullptr;
  return fetchCurrency(vm.mainContext(), code);
}

WebResponse unknownCurrency(const Templates& templates) {
  return refusal(templates, localized("There is no such currency."));
}

bool isMain(const AppViewModel& vm, const std::string& code) {
  const auto& main = vm.currencies().currency;
  return main && main->code == code;
}

TemplateData detailData(AppViewModel& vm, const Currency& currency) {
  const CurrencyItem item = currencyItem(currency);
  const bool automatic = item.isAutomaticUpdates;
  const bool isBase = !canChangeAutomaticUpdates(currency);
  TemplateData d;
  d.set("code", text(item.code));
  d.set("title", text(currencyDisplayName(item.code)));
  d.set("done", t("Done"));
  d.set("shortLabel", t("Short Symbol"));
  d.set("isShortSymbol", item.isShortSymbol);
  d.set("previewLabel", t("Preview"));
  d.set("preview", text(currencyPreviewText(item)));
  d.set(
      "shortFooter",
      t("Show currency symbol (e.g., $) instead of code (e.g., USD). Some currencies may not have a distinct symbol."));
  d.set("rateHeader", t("Exchange Rate"));
  d.set("automaticLabel", t("Automatic Updates"));
  d.set("isAutomatic", automatic);
  d.set("automaticLocked", isBase);
  d.set("customLabel", t("Custom Rate"));
  d.set("rate", text(formatDecimal(item.rate, 0, 6, false)));
  d.set("rateFooter", isBase      ? t("USD is the base currency with a fixed rate of 1.0.")
                      : automatic ? t("Exchange rate is updated automatically daily.")
                                  : t("Set a custom exchange rate relative to USD."));
  const bool main = isMain(vm, item.code);
  d.set("isMain", main);
  d.set("mainLabel", t("Main Currency"));
  d.set("mainFooter", t("This is your main currency. All amounts are converted to this currency for calculations."));
  d.set("setMainLabel", t("Set as Main Currency"));
  return d;
}

// The detail's form after an edit, with the list behind the sheet brought up to date.
WebResponse detailAnswer(AppViewModel& vm, const Templates& templates, const Currency& currency) {
  TemplateData d = detailData(vm, currency);
  TemplateData list = currenciesListData(vm);
  list.set("oob", true);
  d.set("list", list);
  return answer(templates, "currencies-detail", d);
}

WebResponse listAnswer(AppViewModel& vm, const Templates& templates, bool closeSheets) {
  TemplateData d = currenciesListData(vm);
  d.set("closeSheets", closeSheets);
  return answer(templates, "currencies-list", d);
}

WebResponse pickerRows(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const std::string query = field(request, "q");
  if (query.size() > kMaxSearchField || textError(query, "the search"))
    return refusal(templates, localized("Type a shorter search."));
  return answer(templates, "currencies-picker-rows", currencyRowsData(vm, query));
}

WebResponse picker(AppViewModel& vm, const Templates& templates) {
  TemplateData d;
  d.set("title", t("New Currency"));
  d.set("cancel", t("Cancel"));
  d.set("search", t("Search currencies"));
  d.set("rows", currencyRowsData(vm, ""));
  return answer(templates, "currencies-picker", d);
}

WebResponse sheet(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const Currency* currency = namedCurrency(request, vm);
  if (!currency) return unknownCurrency(templates);
  return answer(templates, "currencies-sheet", detailData(vm, *currency));
}

WebResponse post(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                 const CurrencyRatesManager& rates) {
  const std::string& path = request.path;
  Currency* currency = namedCurrency(request, vm);
  if (!currency) return unknownCurrency(templates);
  const std::string code = currency->code();
  if (path == "/currencies/add") {
    vm.send(action::AddCurrency{code});
    return listAnswer(vm, templates, true);
  }
  if (path == "/currencies/remove") {
    vm.send(action::RemoveCurrency{code});
    return listAnswer(vm, templates, true);
  }
  Context& ctx = vm.mainContext();
  if (path == "/currencies/short") {
    setShortSymbol(ctx, *currency, switchedOn(request));
  } else if (path == "/currencies/automatic") {
    if (!canChangeAutomaticUpdates(*currency))
      return refusal(templates, localized("USD is the base currency with a fixed rate of 1.0."));
    // A failed fetch keeps the switch on; the daily update tries again.
    if (auto failure = setAutomaticUpdates(ctx, *currency, switchedOn(request), rates))
      logLine("The rate of " + code + " was not fetched: " + *failure);
  } else if (path == "/currencies/rate") {
    if (currency->isAutomaticUpdates())
      return refusal(templates, localized("Switch off automatic updates to set a custom rate."));
    const auto rate = readRate(field(request, "rate"));
    if (!rate || !setCustomRate(ctx, *currency, *rate))
      return refusal(templates, localized("A rate is a number above 0: units of this currency per 1 USD."));
  } else {
    setAsMainCurrency(ctx, *currency);
    vm.send(action::LoadCurrencies{});
  }
  vm.send(action::UpdateData{});
  return detailAnswer(vm, templates, *currency);
}

WebResponse page(AppViewModel& vm, const Templates& templates, TemplateData frame) {
  // Each time the list shows, doubled currencies (a sync can bring them) are merged first.
  MigrationManager::removeDoubledCurrencies(vm.mainContext(), vm.prefs(), true);
  MigrationManager::keepOneMainCurrency(vm.mainContext());
  vm.send(action::LoadCurrencies{});
  vm.showFloatingBar(false);
  frame.set("pageTitle", t("Currency"));
  frame.set("backLabel", t("Back"));
  frame.set("newLabel", t("New Currency"));
  frame.set("currencies", currenciesListData(vm));
  return answer(templates, "currencies", frame);
}

}  // namespace

bool isCurrenciesScreenPath(std::string_view path) {
  return path == "/currencies" || path.substr(0, 12) == "/currencies/";
}

TemplateData currenciesListData(AppViewModel& vm) {
  const CurrenciesState& state = vm.currencies();
  TemplateData d;
  d.set("screenLabel", t("Currency"));
  d.set("ratesLabel", t("Rates updated"));
  d.set("ratesTimestamp", text(state.ratesTimestamp));
  d.set("selectedHeader", t("Selected Currencies"));
  d.set("footer", t("When adding a new transaction, tap on the amount to quickly switch between selected currencies."));
  // The last selected currency stays: it offers no delete.
  const bool canRemove = state.selected.size() > 1;
  TemplateList rows;
  for (const CurrencyItem& c : state.selected) {
    TemplateData r;
    r.set("code", text(c.code));
    r.set("name", text(currencyDisplayName(c.code)));
    r.set("isMain", isMain(vm, c.code));
    r.set("mainLabel", t("Main"));
    r.set("canRemove", canRemove);
    r.set("deleteLabel", t("Delete"));
    rows.push_back(r);
  }
  d.set("rows", rows);
  return d;
}

WebResponse currenciesScreenRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                                  const CurrencyRatesManager& rates, TemplateData frame) {
  const std::string& path = request.path;
  const bool isPost = request.method == "POST";
  const bool read = path == "/currencies" || path == "/currencies/list" || path == "/currencies/sheet" ||
                    path == "/currencies/picker" || path == "/currencies/search";
  const bool write = path == "/currencies/add" || path == "/currencies/remove" || path == "/currencies/short" ||
                     path == "/currencies/automatic" || path == "/currencies/rate" || path == "/currencies/main";
  if (!read && !write) return answer(templates, "error", errorData(404, localized("There is no such page.")), 404);
  if (isPost != write) return methodNotAllowed(templates, isPost);
  try {
    if (path == "/currencies") return page(vm, templates, std::move(frame));
    if (path == "/currencies/list") return listAnswer(vm, templates, false);
    if (path == "/currencies/sheet") return sheet(request, vm, templates);
    if (path == "/currencies/picker") return picker(vm, templates);
    if (path == "/currencies/search") return pickerRows(request, vm, templates);
    return post(request, vm, templates, rates);
  } catch (const StoreError& e) {
    logLine(std::string("Failed loading currencies: ") + e.what());
    return refusal(templates, localized("The currencies could not be read. Try again."));
  }
}

}  // namespace brellow::web
