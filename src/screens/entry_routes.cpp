#include "screens/entry_routes.h"

#include "editing/entry_editor.h"
#include "editing/input_rules.h"
#include "platform/calendar.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/strings.h"
#include "records/kinds.h"
#include "screens/entry_page.h"
#include "screens/entry_texts.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

std::optional<std::string> param(const WebRequest& request, const std::string& name) {
  auto it = request.params.find(name);
  if (it == request.params.end()) return std::nullopt;
  return it->second;
}

// A form field as text the app may keep: present, UTF-8 and not longer than `max` bytes.
std::optional<std::string> field(const WebRequest& request, const std::string& name, std::size_t max = 256) {
  auto v = param(request, name);
  if (!v || v->size() > max || textError(*v, name)) return std::nullopt;
  return v;
}

std::optional<Uuid> idField(const WebRequest& request, const std::string& name = "id") {
  auto v = field(request, name, 64);
  return v ? Uuid::parse(*v) : std::nullopt;
}

std::optional<NumKey> keyOf(std::string_view value) {
  static constexpr NumKey kDigits[] = {NumKey::zero, NumKey::one, NumKey::two,   NumKey::three, NumKey::four,
                                       NumKey::five, NumKey::six, NumKey::seven, NumKey::eight, NumKey::nine};
  if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') return kDigits[value[0] - '0'];
  if (value == "separator") return NumKey::separator;
  if (value == "delete") return NumKey::delete_;
  return std::nullopt;
}

std::optional<EntryType> typeOf(std::string_view value) {
  if (value == "expense") return EntryType::expense;
  if (value == "income") return EntryType::income;
  if (value == "transfer") return EntryType::transfer;
  return std::nullopt;
}

const ContentSheet::EntryCase* entryCase(const AppViewModel& vm) {
  return vm.sheet() ? std::get_if<ContentSheet::EntryCase>(&vm.sheet()->value) : nullptr;
}

}  // namespace

EntryRoutes::EntryRoutes(const Templates& templates) : templates_(templates) {}

bool EntryRoutes::handles(std::string_view path) {
  static constexpr std::string_view kPaths[] = {"/entry/new",
                                                "/entry/open",
                                                "/entry/close",
                                                "/entry/key",
                                                "/entry/amount",
                                                "/entry/currency",
                                                "/entry/sheet",
                                                "/entry/date",
                                                "/entry/repeat",
                                                "/entry/use-accounts",
                                                "/entry/note",
                                                "/entry/account",
                                                "/entry/transfer-account",
                                                "/entry/category",
                                                "/entry/add-currency",
                                                "/entry/save",
                                                "/entry/next-currency",
                                                "/entry/currencies"};
  for (auto p : kPaths)
    if (p == path) return true;
  return false;
}

EntryRoutes::Session& EntryRoutes::session(const std::string& sessionId) { return sessions_[sessionId]; }

WebResponse EntryRoutes::render(std::string_view name, const TemplateData& data) const {
  return renderedResponse(templates_, name, data);
}

WebResponse EntryRoutes::refuse(const std::string& message) const {
  return renderedResponse(templates_, "entry-toast", toastData(message), 400);
}

TemplateData EntryRoutes::sheetData(const std::string& sessionId, AppViewModel& vm) {
  // Most pages show no sheet: they keep nothing here.
  if (!entryCase(vm) && !sessions_.contains(sessionId)) return entrySheetData(vm, std::nullopt);
  Session& s = session(sessionId);
  if (const auto* open = entryCase(vm)) {
    const std::string identity = vm.sheet()->identity();
    if (s.loadedFor != identity) {
      if (!vm.loadEntry()) {
        // The transaction is gone: the sheet has nothing to show.
        vm.dismissSheet();
        return entrySheetData(vm, std::nullopt);
      }
      s.loadedFor = identity;
    }
    (void)open;
  }
  std::optional<std::string> message = std::move(s.message);
  s.message.reset();
  TemplateData d = entrySheetData(vm, message);
  // A sheet that brings a message is new to the page even when the same sheet is open.
  if (message) d.set("key", text(vm.sheet() ? vm.sheet()->identity() + "#message" : "none"));
  return d;
}

WebResponse EntryRoutes::sheetFragment(const std::string& sessionId, AppViewModel& vm) {
  return render("entry-sheet", sheetData(sessionId, vm));
}

WebResponse EntryRoutes::slot(const std::string& sessionId, AppViewModel& vm) { return sheetFragment(sessionId, vm); }

WebResponse EntryRoutes::content(AppViewModel& vm) {
  return render("entry-content", entryContentData(vm, std::nullopt));
}

WebResponse EntryRoutes::amount(AppViewModel& vm) {
  // The selectors follow the amount: the budget preview counts what is typed.
  TemplateData d = entryAmountData(vm);
  TemplateData controls = entryControlsData(vm);
  controls.set("oob", true);
  d.set("controls", controls);
  return render("entry-amount-update", d);
}

WebResponse EntryRoutes::edited(AppViewModel& vm, const EntryEdit& edit, bool amountOnly) {
  if (!entryCase(vm)) return refuse(localized("No transaction is open."));
  if (auto refused = vm.editEntry(edit)) return refuse(upperFirst(*refused));
  return amountOnly ? amount(vm) : content(vm);
}

WebResponse EntryRoutes::open(const WebRequest& request, const std::string& sessionId, AppViewModel& vm, bool isNew) {
  std::optional<Uuid> category;
  std::optional<EntryType> type;
  std::optional<Uuid> id;
  if (isNew) {
    if (auto t = param(request, "type"); t && !t->empty()) {
      type = typeOf(*t);
      if (!type) return refuse(localized("Choose expense, income or transfer."));
      if (*type == EntryType::transfer && !vm.prefs().useAccounts())
        return refuse(localized("Transfers need accounts, which are switched off."));
    }
    if (auto c = param(request, "category"); c && !c->empty()) {
      category = idField(request, "category");
      if (!category) return refuse(localized("That is not a category's id."));
    }
  } else {
    id = idField(request);
    if (!id) return refuse(localized("That is not a transaction's id."));
  }
  Session& s = session(sessionId);
  if (isNew) {
    vm.newEntry(category, type);
  } else {
    vm.send(action::OpenEntry{*id});
    const auto* opened = entryCase(vm);
    if (!opened || opened->id != *id) return refuse(localized("There is no such transaction."));
  }
  s.loadedFor.reset();
  s.message.reset();
  return slot(sessionId, vm);
}

WebResponse EntryRoutes::save(const std::string& sessionId, AppViewModel& vm) {
  const auto* open = entryCase(vm);
  if (!open) return refuse(localized("No transaction is open."));
  if (auto problem = entryProblemText(vm.entry())) return refuse(*problem);
  Session& s = session(sessionId);
  // Written before the answer leaves: the page shows the sheet closed, and the user takes that
  // for saved, whatever becomes of the server next. The feed follows when its refresh is built.
  vm.send(action::SaveEntry{open->id});
  if (!vm.lastChange()) {
    // Refused: the sheet stays, with what was typed and the reason.
    s.message = vm.lastChange().error;
    return slot(sessionId, vm);
  }
  vm.dismissSheet();
  s.loadedFor.reset();
  return slot(sessionId, vm);
}

WebResponse EntryRoutes::handle(const WebRequest& request, const std::string& sessionId, AppViewModel& vm) {
  const std::string& path = request.path;
  if (path == "/entry/currencies") {
    auto q = param(request, "q").value_or("");
    if (q.size() > 100 || textError(q, "the search"))
      return refuse(localized("Search for a currency by its code or name."));
    return render("entry-currency-rows", currencyRowsData(vm, q));
  }
  if (path == "/entry/new") return open(request, sessionId, vm, true);
  if (path == "/entry/open") return open(request, sessionId, vm, false);
  if (path == "/entry/close") {
    if (entryCase(vm)) vm.dismissSheet();
    session(sessionId).loadedFor.reset();
    return slot(sessionId, vm);
  }
  if (path == "/entry/save") return save(sessionId, vm);
  if (path == "/entry/key") {
    auto key = field(request, "key", 16);
    auto k = key ? keyOf(*key) : std::nullopt;
    if (!k) return refuse(localized("That is not a key of the keypad."));
    return edited(vm, edit::PressKey{*k}, true);
  }
  if (path == "/entry/amount") {
    auto t = field(request, "text", 64);
    if (!t) return refuse(localized("Type the amount with digits and one decimal mark."));
    if (auto error = amountTextError(*t)) return refuse(upperFirst(*error));
    return edited(vm, edit::Amount{*t}, true);
  }
  if (path == "/entry/next-currency") {
    if (!entryCase(vm)) return refuse(localized("No transaction is open."));
    vm.send(action::NextCurrency{});
    return amount(vm);
  }
  if (path == "/entry/currency") {
    auto code = field(request, "code", 16);
    bool offered = false;
    if (code)
      for (const auto& c : vm.currencies().selected) offered = offered || c.code == *code;
    if (!offered) return refuse(localized("Choose one of the selected currencies."));
    return edited(vm, edit::SetCurrency{*code}, true);
  }
  if (path == "/entry/sheet") {
    auto which = field(request, "which", 16).value_or("");
    std::optional<EntrySheet> sheet;
    if (which == "date")
      sheet = EntrySheet{EntrySheet::Kind::date, PickerType::account};
    else if (which == "currency")
      sheet = EntrySheet{EntrySheet::Kind::currencyPicker, PickerType::account};
    else if (which == "account")
      sheet = EntrySheet{EntrySheet::Kind::picker, PickerType::account};
    else if (which == "category")
      sheet = EntrySheet{EntrySheet::Kind::picker, PickerType::accountAndCategory};
    else if (which != "none")
      return refuse(localized("There is no such sheet."));
    return edited(vm, edit::ShowSheet{sheet});
  }
  if (path == "/entry/date") {
    auto t = field(request, "date", 32);
    auto day = t && t->size() == 10 ? parseLocalDateTime(*t) : std::nullopt;
    if (!day) return refuse(localized("Enter the date as year, month and day."));
    if (!entryCase(vm)) return refuse(localized("No transaction is open."));
    // The picker chooses the day; the time of day stays.
    const auto d = dateParts(*day);
    const auto was = dateParts(vm.entry().date);
    auto date = localDate(d.year, d.month, d.day, was.hour, was.minute, was.second);
    if (!date) date = day;
    if (auto error = dateError(*date)) return refuse(upperFirst(*error));
    if (auto refused = vm.editEntry(edit::SetDate{*date})) return refuse(upperFirst(*refused));
    return edited(vm, edit::ShowSheet{std::nullopt});
  }
  if (path == "/entry/repeat") {
    auto v = field(request, "value", 16).value_or("");
    if (v == "none") return edited(vm, edit::Repeat{std::nullopt});
    auto r = recurringFromWord(v);
    if (!r) return refuse(localized("Choose how the transaction repeats."));
    return edited(vm, edit::Repeat{*r});
  }
  if (path == "/entry/use-accounts") {
    auto v = field(request, "on", 8).value_or("");
    if (v != "true" && v != "false") return refuse(localized("Choose whether to use an account."));
    return edited(vm, edit::UseAccounts{v == "true"});
  }
  if (path == "/entry/note") {
    auto v = param(request, "text");
    if (!v) return refuse(localized("Write the note as text."));
    if (auto error = noteError(*v)) return refuse(upperFirst(*error));
    return edited(vm, edit::Note{*v});
  }
  if (path == "/entry/account" || path == "/entry/transfer-account" || path == "/entry/category") {
    auto id = idField(request);
    if (!id) return refuse(localized("That is not an account's or a category's id."));
    if (!entryCase(vm)) return refuse(localized("No transaction is open."));
    std::optional<std::string> refused;
    if (path == "/entry/account") {
      refused = vm.editEntry(edit::ChooseAccount{*id});
    } else if (path == "/entry/transfer-account") {
      refused = vm.editEntry(edit::ChooseTransferAccount{*id});
    } else {
      auto type = typeOf(field(request, "type", 16).value_or(""));
      if (!type || *type == EntryType::transfer) return refuse(localized("Choose expense or income."));
      refused = vm.editEntry(edit::ChooseCategory{*type, *id});
    }
    if (refused) return refuse(upperFirst(*refused));
    return edited(vm, edit::ShowSheet{std::nullopt});
  }
  if (path == "/entry/add-currency") {
    auto code = field(request, "code", 16);
    bool offered = false;
    if (code)
      for (const auto& c : vm.currencies().others) offered = offered || c.code == *code;
    if (!offered || !entryCase(vm)) return refuse(localized("Choose one of the currencies not yet selected."));
    vm.send(action::AddCurrency{*code});
    return edited(vm, edit::ShowSheet{std::nullopt});
  }
  return refuse(localized("There is no such page."));
}

}  // namespace brellow::web
