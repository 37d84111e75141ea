/*
 * Serves the list of selected currencies, the picker with its search and the detail sheet of one
 * currency, and applies the changes posted from them. Handlers that act on one currency find it
 * through namedCurrency and refuse an unknown code. Adding and removing go out as app model
 * actions and answer the list; edits of the symbol, rate and main currency go through
 * changeCurrency, which answers the sheet together with the list behind it. The list and the main
 * mark are drawn from the app model's state and not from the store, so that state has to be
 * current before an answer is built.
 */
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

// These limits count bytes, as they are compared with the string's size; a search in a non-Latin
// script reaches 100 with fewer characters.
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
  // The plain form counts only if it uses up the whole text. In "0,92" it would stop at the comma
  // with the value 0, so the text goes on to the locale's parser instead. Because the plain form
  // is tried first, "1.234" is read as a little over one even where the point groups thousands.
  // The range is not checked here; setCustomRate decides that.
  if (error == std::errc() && stop == end) return value;
  return parseDecimal(typed);
}

// The record the form's `code` names, or none (the caller refuses).
Currency* namedCurrency(const WebRequest& request, AppViewModel& vm) {
  const std::string code = field(request, "code");
  // The length and text checks come before the query, so an oversized or malformed code never
  // reaches the store. Null therefore stands for a missing, unusable or unknown code alike.
  if (code.empty() || code.size() > kMaxCodeField || textError(code, "the currency")) return nullptr;
  return fetchCurrency(vm.mainContext(), code);
}

WebResponse unknownCurrency(const Templates& templates) {
  return refusal(templates, localized("There is no such currency."));
}

// Compares with the main currency held in the app model, so the answer is as fresh as the last
// load of that state; it is false while no main currency is known.
bool isMain(const AppViewModel& vm, const std::string& code) {
  const auto& main = vm.currencies().currency;
  return main && main->code == code;
}

TemplateData detailData(AppViewModel& vm, const Currency& currency) {
  const CurrencyItem item = currencyItem(currency);
  const bool automatic = item.isAutomaticUpdates;
  // The base currency is recognised by its automatic updates being locked, the same test that
  // makes the automatic switch refuse a change.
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
  // The base test comes first, so a locked currency gets the fixed-rate text whatever its
  // automatic flag says.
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
  // currenciesListData leaves this flag unset; it is set only here, where the list travels inside
  // the sheet's answer.
  list.set("oob", true);
  d.set("list", list);
  return answer(templates, "currencies-detail", d);
}

WebResponse listAnswer(AppViewModel& vm, const Templates& templates, bool closeSheets) {
  TemplateData d = currenciesListData(vm);
  // True after a currency was added or removed, false when the list is only read again.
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
  // The picker opens with the rows of an empty query, built by the same function that answers the
  // search, so both show rows in the same form.
  d.set("rows", currencyRowsData(vm, ""));
  return answer(templates, "currencies-picker", d);
}

WebResponse sheet(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const Currency* currency = namedCurrency(request, vm);
  if (!currency) return unknownCurrency(templates);
  return answer(templates, "currencies-sheet", detailData(vm, *currency));
}

// A change of one named currency: `change` answers a refusal, or none once it has changed it.
using CurrencyChange = std::function<std::optional<WebResponse>(const WebRequest&, AppViewModel&, Currency&)>;

// Runs the steps shared by the sheet's edits: find the currency, apply `change`, tell the app
// model, answer the redrawn sheet. A refusal returns before UpdateData is sent.
WebResponse changeCurrency(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                           const CurrencyChange& change) {
  Currency* currency = namedCurrency(request, vm);
  if (!currency) return unknownCurrency(templates);
  if (auto refused = change(request, vm, *currency)) return std::move(*refused);
  // Has to come before the answer is built, because detailAnswer reads the app model's state for
  // the list and the main mark.
  vm.send(action::UpdateData{});
  return detailAnswer(vm, templates, *currency);
}

WebResponse page(AppViewModel& vm, const Templates& templates, TemplateData frame) {
  // Each time the list shows, doubled currencies (a sync can bring them) are merged first.
  MigrationManager::removeDoubledCurrencies(vm.mainContext(), vm.prefs(), true);
  // Runs on the merged records, and before the load below, so that the state the list is drawn
  // from already reflects both repairs.
  MigrationManager::keepOneMainCurrency(vm.mainContext());
  vm.send(action::LoadCurrencies{});
  vm.send(action::ShowFloatingBar{false});
  frame.set("pageTitle", t("Currency"));
  frame.set("backLabel", t("Back"));
  frame.set("newLabel", t("New Currency"));
  frame.set("currencies", currenciesListData(vm));
  return answer(templates, "currencies", frame);
}

}  // namespace

TemplateData currenciesListData(AppViewModel& vm) {
  // Only this state is read, so a caller that has changed the store must have the state reloaded
  // first, as page does with LoadCurrencies.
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

void addCurrenciesScreenRoutes(RouteTable& routes, const Templates& templates,
                               std::function<const CurrencyRatesManager&()> rates,
                               std::function<TemplateData(const RouteCall&)> frame) {
  // Within this function `t` is the templates pointer and hides the t() helper, which is why the
  // texts below go through localized(). The handlers keep the pointer, so the templates must
  // outlive the routes.
  const Templates* t = &templates;
  StoreScreenRoutes add(routes, templates, "currencies", "The currencies could not be read. Try again.");
  add.get("/currencies", [t, frame](const RouteCall& c) { return page(c.model(), *t, frame(c)); });
  add.get("/currencies/list", [t](const RouteCall& c) { return listAnswer(c.model(), *t, false); });
  add.get("/currencies/sheet", [t](const RouteCall& c) { return sheet(c.request, c.model(), *t); });
  add.get("/currencies/picker", [t](const RouteCall& c) { return picker(c.model(), *t); });
  add.get("/currencies/search", [t](const RouteCall& c) { return pickerRows(c.request, c.model(), *t); });
  // Selecting and deselecting answer the list; the other changes the currency's sheet.
  auto select = [t](bool on) {
    // Makes the handler for one direction. The action carries the code of the record that was
    // found, not the text that was posted.
    return [t, on](const RouteCall& c) {
      AppViewModel& vm = c.model();
      Currency* currency = namedCurrency(c.request, vm);
      if (!currency) return unknownCurrency(*t);
      if (on)
        vm.send(action::AddCurrency{currency->code()});
      else
        vm.send(action::RemoveCurrency{currency->code()});
      return listAnswer(vm, *t, true);
    };
  };
  add.post("/currencies/add", select(true));
  add.post("/currencies/remove", select(false));
  // Wraps a change into a route handler. Each handler owns its `what`, since the function
  // registering the routes has returned by the time a request arrives.
  auto change = [t](CurrencyChange what) {
    return [t, what = std::move(what)](const RouteCall& c) { return changeCurrency(c.request, c.model(), *t, what); };
  };
  add.post("/currencies/short", change([](const WebRequest& request, AppViewModel& vm, Currency& currency) {
             setShortSymbol(vm.mainContext(), currency, switchedOn(request));
             return std::optional<WebResponse>();
           }));
  // `rates` is called when a request arrives, not when the route is registered. A failed fetch is
  // logged and still answered with the redrawn sheet, not with a refusal.
  add.post("/currencies/automatic", change([t, rates](const WebRequest& request, AppViewModel& vm,
                                                      Currency& currency) -> std::optional<WebResponse> {
             if (!canChangeAutomaticUpdates(currency))
               return refusal(*t, localized("USD is the base currency with a fixed rate of 1.0."));
             // A failed fetch keeps the switch on; the daily update tries again.
             if (auto failure = setAutomaticUpdates(vm.mainContext(), currency, switchedOn(request), rates()))
               logLine("The rate of " + currency.code() + " was not fetched: " + *failure);
             return std::nullopt;
           }));
  add.post("/currencies/rate",
           change([t](const WebRequest& request, AppViewModel& vm, Currency& currency) -> std::optional<WebResponse> {
             // Tested before the number is read, so the user hears about the switch even when the
             // typed rate is unusable too.
             if (currency.isAutomaticUpdates())
               return refusal(*t, localized("Switch off automatic updates to set a custom rate."));
             // The rate is counted per US dollar: 0.92 means that 1 USD equals 0.92 of this
             // currency. Text that is no number and a value setCustomRate turns down get the same
             // refusal.
             const auto rate = readRate(field(request, "rate"));
             if (!rate || !setCustomRate(vm.mainContext(), currency, *rate))
               return refusal(*t, localized("A rate is a number above 0: units of this currency per 1 USD."));
             return std::nullopt;
           }));
  add.post("/currencies/main", change([](const WebRequest&, AppViewModel& vm, Currency& currency) {
             setAsMainCurrency(vm.mainContext(), currency);
             // The main mark comes from the app model's state, so it is reloaded here, before
             // changeCurrency builds the sheet and the list.
             vm.send(action::LoadCurrencies{});
             return std::optional<WebResponse>();
           }));
}

}  // namespace brellow::web
