/*
 * Turns the posts of the entry sheet into actions on the app model and answers with rendered
 * template fragments. A handler reads its fields through the checking helpers, refuses bad input
 * before anything is sent, then usually hands one edit to `edited`, which sends it and renders
 * either the amount or the whole content. Opening, closing and saving go through `slot` instead,
 * which draws the complete sheet by way of `sheetData`. That method shares a small per-browser
 * session with them: it remembers which sheet the editor was filled for and holds a refusal to be
 * shown once.
 */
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

// Separates a missing field (none) from one sent empty (an empty string). Nothing is checked here,
// so callers that bypass `field` apply their own limits.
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

// The cap of 64 bytes applies before parsing. A missing field and an unparsable id both come back
// as none, so callers give one message for both.
std::optional<Uuid> idField(const WebRequest& request, const std::string& name = "id") {
  auto v = field(request, name, 64);
  return v ? Uuid::parse(*v) : std::nullopt;
}

// The length test comes first, so an empty value never reaches `value[0]`. "7" indexes the table
// at '7' - '0' = 7 and gives `NumKey::seven`, while "12" falls through to none. The table must
// stay in digit order.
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

// The result points into the model's current sheet. Fetch it again after an action that may open,
// replace or dismiss the sheet, as `open` does after `OpenEntry`.
const ContentSheet::EntryCase* entryCase(const AppViewModel& vm) {
  return vm.sheet() ? std::get_if<ContentSheet::EntryCase>(&vm.sheet()->value) : nullptr;
}

}  // namespace

EntryRoutes::EntryRoutes(const Templates& templates) : templates_(templates) {}

// Creates an empty session on first use, so even a plain lookup adds an entry to the map.
// `sheetData` checks `contains` beforehand for that reason.
EntryRoutes::Session& EntryRoutes::session(const std::string& sessionId) { return sessions_[sessionId]; }

WebResponse EntryRoutes::render(std::string_view name, const TemplateData& data) const {
  return renderedResponse(templates_, name, data);
}

// Answers with a toast and status 400. It changes nothing itself, so a caller that wants the model
// untouched has to refuse before it sends an action.
WebResponse EntryRoutes::refuse(const std::string& message) const {
  return renderedResponse(templates_, "entry-toast", toastData(message), 400);
}

// Drawing the sheet can also change the model: a sheet the editor does not hold yet is loaded
// first, and one that cannot be loaded is dismissed. Later draws of the same sheet skip the load,
// which keeps what was typed.
TemplateData EntryRoutes::sheetData(const std::string& sessionId, AppViewModel& vm) {
  // Most pages show no sheet: they keep nothing here.
  if (!entryCase(vm) && !sessions_.contains(sessionId)) return entrySheetData(vm, std::nullopt);
  Session& s = session(sessionId);
  if (const auto* open = entryCase(vm)) {
    const std::string identity = vm.sheet()->identity();
    // An empty `loadedFor` differs from every identity, so resetting it is how other methods force
    // a fresh load.
    if (s.loadedFor != identity) {
      if (!vm.send(action::LoadEntry{}).done) {
        // The transaction is gone: the sheet has nothing to show.
        vm.send(action::DismissSheet{});
        return entrySheetData(vm, std::nullopt);
      }
      // Set only after the load succeeded; a failed load leaves by the return above and is not
      // remembered as loaded.
      s.loadedFor = identity;
    }
    (void)open;
  }
  // The message is taken out so that it shows in one draw only. Moving from an optional leaves it
  // holding a value, so the reset that follows is needed to empty it.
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

// Sends two pieces in one answer: the amount, and the selectors nested under "controls". The "oob"
// flag is set on the selectors here because they travel along with the amount.
WebResponse EntryRoutes::amount(AppViewModel& vm) {
  // The selectors follow the amount: the budget preview counts what is typed.
  TemplateData d = entryAmountData(vm);
  TemplateData controls = entryControlsData(vm);
  controls.set("oob", true);
  d.set("controls", controls);
  return render("entry-amount-update", d);
}

// The common path of the edits: check that an entry is open, send, then render from the model as
// the edit left it. A refusal by the model becomes a toast with its first letter raised.
// `amountOnly` picks the smaller fragment, for edits made on the amount itself.
WebResponse EntryRoutes::edited(AppViewModel& vm, const EntryEdit& edit, bool amountOnly) {
  if (!entryCase(vm)) return refuse(localized("No transaction is open."));
  if (auto refused = vm.send(action::EditEntry{edit}).refused) return refuse(upperFirst(*refused));
  return amountOnly ? amount(vm) : content(vm);
}

// All fields are checked before the first action, so a malformed request leaves the open sheet
// alone. For a new entry, type and category are optional: missing or empty means no choice, but a
// value that cannot be read is refused rather than dropped.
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
    vm.send(action::NewEntry{category, type});
  } else {
    vm.send(action::OpenEntry{*id});
    // Success is judged by the sheet now open, not by the result of the action. Comparing ids
    // matters because a different transaction's sheet may have been open before.
    const auto* opened = entryCase(vm);
    if (!opened || opened->id != *id) return refuse(localized("There is no such transaction."));
  }
  // Reopening the same transaction can give the same identity as before. Without this reset
  // `sheetData` would take the editor as already filled and skip `LoadEntry`.
  s.loadedFor.reset();
  s.message.reset();
  return slot(sessionId, vm);
}

// Two kinds of refusal are told apart. A problem visible in the editor state is answered with a
// toast before anything is written; a failed write stores its message in the session and redraws
// the sheet with it.
WebResponse EntryRoutes::save(const std::string& sessionId, AppViewModel& vm) {
  const auto* open = entryCase(vm);
  if (!open) return refuse(localized("No transaction is open."));
  if (auto problem = entryProblemText(vm.entry())) return refuse(*problem);
  Session& s = session(sessionId);
  // Written before the answer leaves: the page shows the sheet closed, and the user takes that
  // for saved, whatever becomes of the server next. The feed follows when its refresh is built.
  vm.send(action::SaveEntry{open->id});
  // Read right after `SaveEntry` and before any other action, so that it speaks of this save.
  if (!vm.lastChange()) {
    // Refused: the sheet stays, with what was typed and the reason.
    s.message = vm.lastChange().error;
    return slot(sessionId, vm);
  }
  vm.send(action::DismissSheet{});
  s.loadedFor.reset();
  return slot(sessionId, vm);
}

// The account, the destination account or the category of the open transaction.
WebResponse EntryRoutes::chooseRecord(const WebRequest& request, AppViewModel& vm, Choice which) {
  // The id is read the same way for all three choices; only the edit that carries it differs.
  auto id = idField(request);
  if (!id) return refuse(localized("That is not an account's or a category's id."));
  if (!entryCase(vm)) return refuse(localized("No transaction is open."));
  std::optional<std::string> refused;
  if (which == Choice::account) {
    refused = vm.send(action::EditEntry{edit::ChooseAccount{*id}}).refused;
  } else if (which == Choice::transferAccount) {
    refused = vm.send(action::EditEntry{edit::ChooseTransferAccount{*id}}).refused;
  } else {
    // A category is chosen together with its type. A missing field becomes "", which `typeOf` does
    // not know, so it is refused like a transfer.
    auto type = typeOf(field(request, "type", 16).value_or(""));
    if (!type || *type == EntryType::transfer) return refuse(localized("Choose expense or income."));
    refused = vm.send(action::EditEntry{edit::ChooseCategory{*type, *id}}).refused;
  }
  // Leaving here on a refusal keeps the picker open. Otherwise the second edit, `ShowSheet` with
  // none, closes it and its answer draws the content with both edits in place.
  if (refused) return refuse(upperFirst(*refused));
  return edited(vm, edit::ShowSheet{std::nullopt});
}

// The handlers capture `this`, so this object must outlive the handlers registered in the table.
void EntryRoutes::addRoutes(RouteTable& routes) {
  routes.get("/entry/currencies", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    // A missing query counts as an empty one. `param` is used instead of `field` so that a missing
    // query and a refused one stay apart.
    auto q = param(request, "q").value_or("");
    if (q.size() > 100 || textError(q, "the search"))
      return refuse(localized("Search for a currency by its code or name."));
    return render("entry-currency-rows", currencyRowsData(vm, q));
  });
  routes.post("/entry/new", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    const std::string& sessionId = c.sessionId;
    return open(request, sessionId, vm, true);
  });
  routes.post("/entry/open", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    const std::string& sessionId = c.sessionId;
    return open(request, sessionId, vm, false);
  });
  routes.post("/entry/close", [this](const RouteCall& c) {
    AppViewModel& vm = c.model();
    const std::string& sessionId = c.sessionId;
    // Closing with no entry sheet open is not an error: the action is skipped and the slot is
    // drawn as it stands.
    if (entryCase(vm)) vm.send(action::DismissSheet{});
    session(sessionId).loadedFor.reset();
    return slot(sessionId, vm);
  });
  routes.post("/entry/save", [this](const RouteCall& c) {
    AppViewModel& vm = c.model();
    const std::string& sessionId = c.sessionId;
    return save(sessionId, vm);
  });
  routes.post("/entry/key", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    auto key = field(request, "key", 16);
    auto k = key ? keyOf(*key) : std::nullopt;
    if (!k) return refuse(localized("That is not a key of the keypad."));
    return edited(vm, edit::PressKey{*k}, true);
  });
  routes.post("/entry/amount", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    // `field` limits the size and encoding, then `amountTextError` judges the text as an amount.
    // Only text that passes both reaches the editor.
    auto t = field(request, "text", 64);
    if (!t) return refuse(localized("Type the amount with digits and one decimal mark."));
    if (auto error = amountTextError(*t)) return refuse(upperFirst(*error));
    return edited(vm, edit::Amount{*t}, true);
  });
  routes.post("/entry/next-currency", [this](const RouteCall& c) {
    AppViewModel& vm = c.model();
    // `NextCurrency` is an action of its own, not an entry edit, so it cannot go through `edited`
    // and the check for an open entry is made here.
    if (!entryCase(vm)) return refuse(localized("No transaction is open."));
    vm.send(action::NextCurrency{});
    return amount(vm);
  });
  routes.post("/entry/currency", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    auto code = field(request, "code", 16);
    // The code must match one of the selected currencies exactly. `offered` can only become true
    // when `code` is present, which is what allows `*code` below.
    bool offered = false;
    if (code)
      for (const auto& c : vm.currencies().selected) offered = offered || c.code == *code;
    if (!offered) return refuse(localized("Choose one of the selected currencies."));
    return edited(vm, edit::SetCurrency{*code}, true);
  });
  routes.post("/entry/sheet", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    // "none" leaves `sheet` empty, which closes the editor's inner sheet. A missing field becomes
    // "" and is refused, so leaving it out does not close anything.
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
  });
  routes.post("/entry/date", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    auto t = field(request, "date", 32);
    // Ten characters is the length of a date alone, such as 2024-05-17; the size test turns away
    // longer text that carries a time.
    auto day = t && t->size() == 10 ? parseLocalDateTime(*t) : std::nullopt;
    if (!day) return refuse(localized("Enter the date as year, month and day."));
    if (!entryCase(vm)) return refuse(localized("No transaction is open."));
    // The picker chooses the day; the time of day stays.
    const auto d = dateParts(*day);
    // With an entry at 14:30:05 on 3 May, picking 2024-05-17 gives 17 May at 14:30:05. If
    // `localDate` yields nothing for that day and time, the day as parsed is used, and `dateError`
    // checks whichever was taken.
    const auto was = dateParts(vm.entry().date);
    auto date = localDate(d.year, d.month, d.day, was.hour, was.minute, was.second);
    if (!date) date = day;
    if (auto error = dateError(*date)) return refuse(upperFirst(*error));
    if (auto refused = vm.send(action::EditEntry{edit::SetDate{*date}}).refused) return refuse(upperFirst(*refused));
    return edited(vm, edit::ShowSheet{std::nullopt});
  });
  routes.post("/entry/repeat", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    auto v = field(request, "value", 16).value_or("");
    // "none" is a real choice that clears the repeat, so it is handled before the lookup, where an
    // unknown word is refused.
    if (v == "none") return edited(vm, edit::Repeat{std::nullopt});
    auto r = recurringFromWord(v);
    if (!r) return refuse(localized("Choose how the transaction repeats."));
    return edited(vm, edit::Repeat{*r});
  });
  routes.post("/entry/use-accounts", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    // Just the words "true" and "false" count; a missing field is refused instead of being read as
    // off.
    auto v = field(request, "on", 8).value_or("");
    if (v != "true" && v != "false") return refuse(localized("Choose whether to use an account."));
    return edited(vm, edit::UseAccounts{v == "true"});
  });
  routes.post("/entry/note", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    // Read with `param` because `field` would cut off notes above its default of 256 bytes;
    // `noteError` sets the rule here. An empty text is present and gets as far as that check.
    auto v = param(request, "text");
    if (!v) return refuse(localized("Write the note as text."));
    if (auto error = noteError(*v)) return refuse(upperFirst(*error));
    return edited(vm, edit::Note{*v});
  });
  routes.post("/entry/account",
              [this](const RouteCall& c) { return chooseRecord(c.request, c.model(), Choice::account); });
  routes.post("/entry/transfer-account",
              [this](const RouteCall& c) { return chooseRecord(c.request, c.model(), Choice::transferAccount); });
  routes.post("/entry/category",
              [this](const RouteCall& c) { return chooseRecord(c.request, c.model(), Choice::category); });
  routes.post("/entry/add-currency", [this](const RouteCall& c) {
    const WebRequest& request = c.request;
    AppViewModel& vm = c.model();
    auto code = field(request, "code", 16);
    bool offered = false;
    if (code)
      for (const auto& c : vm.currencies().others) offered = offered || c.code == *code;
    // The open entry is checked before `AddCurrency` is sent. Left to `edited`, the refusal would
    // come after the currency had already been added.
    if (!offered || !entryCase(vm)) return refuse(localized("Choose one of the currencies not yet selected."));
    vm.send(action::AddCurrency{*code});
    return edited(vm, edit::ShowSheet{std::nullopt});
  });
}

}  // namespace brellow::web
