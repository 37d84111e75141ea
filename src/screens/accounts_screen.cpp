/*
 * Answers the requests of the accounts screen: the page itself, its list, the editor sheet, the
 * delete question, and the posts that save, delete and move an account. A post checks its fields
 * first, then fetches the account from the store again, changes it through the editing layer, has
 * the app model reload its accounts and answers with a freshly built list. That order matters,
 * because accountsListData draws its rows and total from the app model's accounts state and not
 * from the store. The editor sheet and save share a small contract: the sheet sends out the
 * balance both as shown and as an exact number, and save needs both back to tell an untouched
 * balance from a typed one.
 */
#include "screens/accounts_screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "core/money.h"
#include "currencies/currency_management.h"
#include "editing/accounts_editing.h"
#include "editing/amount_keypad.h"
#include "editing/input_rules.h"
#include "editing/reordering.h"
#include "platform/decimal_text.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "platform/sqlite.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/emoji_picker.h"
#include "screens/pages.h"
#include "screens/record_forms.h"
#include "screens/shared_names.h"

namespace brellow::web {
namespace {

// Longer than any currency code, shorter than anything worth keeping.
constexpr std::size_t kMaxCodeField = 16;
// Bounds the text read back by readExactNumber. It equals the buffer size in exactNumber, so a
// number written there is never too long to be read again.
constexpr std::size_t kMaxNumberField = 64;

TemplateData t(std::string_view key) { return text(localized(key)); }

// The balance as the field shows it: the keypad's text of the amount, with its sign.
std::string balanceText(double balance) {
  // The sign is handled apart from the digits, so amountText gets the absolute amount. A negative
  // balance whose digits come out as "0" is returned without the minus, so the field doesn't show
  // "-0".
  const std::string digits = amountText(std::fabs(balance));
  if (balance >= 0 || digits == "0") return digits;
  std::string negative(1, '-');
  negative.append(digits);
  return negative;
}

// The exact number behind the field, so that a balance left as it was stays exactly as it was.
std::string exactNumber(double value) {
  // The buffer isn't terminated with a null, so the string is built from the range up to the end
  // that the conversion reports.
  char buffer[64];
  const auto end = decimalToChars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// The counterpart of exactNumber for the posted field. Gives none when the field is missing, empty
// or too long, when the number isn't finite, or when characters are left over: "12.5x" is refused
// as a whole rather than read as 12.5.
std::optional<double> readExactNumber(const std::string* text) {
  if (!text || text->empty() || text->size() > kMaxNumberField) return std::nullopt;
  double value = 0;
  const auto [end, error] = decimalFromChars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The typed balance: the keypad's digits and decimal mark, with an optional leading "-".
double typedBalance(std::string_view typed) {
  // The minus is cut off before the keypad's reading and put back after it: "-12.5" is read as
  // 12.5 and returned as -12.5. The text has to be checked beforehand, as save does with
  // amountTextError, since nothing here reports a malformed amount.
  const bool negative = !typed.empty() && typed.front() == '-';
  const double value = amountFromText(negative ? typed.substr(1) : typed);
  return negative ? -value : value;
}

// The labels carried by more than one row. Both groups are gathered into one list first, so an
// active and an inactive account of the same name also count as a pair to be told apart.
std::set<std::string> sharedNames(const AccountsState& state) {
  std::vector<std::string> names;
  for (const auto* rows : {&state.activeRows, &state.inactiveRows})
    for (const RowState& row : *rows) names.push_back(row.label);
  return namesUsedTwice(names);
}

// The extra line that tells apart accounts of the same name, made from the id and the currency
// code. A row without an id gets an empty text; an account that isn't in the map, or has no
// currency, still gets a line, with an empty code.
std::string rowTelling(const RowState& row, const std::map<Uuid, const Account*>& accounts) {
  if (!row.id) return "";
  const auto it = accounts.find(*row.id);
  const Currency* currency = it != accounts.end() ? it->second->currency() : nullptr;
  return telling(*row.id, currency ? currency->code() : "");
}

// One row's values for the list template. `shared` does double duty: null means the label is
// unique and no "sublabel" is set at all, otherwise it is the map in which rowTelling looks up the
// account. `index` and `count` describe the row's place within its own group, for the move
// buttons.
TemplateData rowData(const RowState& row, std::size_t index, std::size_t count,
                     const std::map<Uuid, const Account*>* shared) {
  TemplateData d;
  d.set("id", text(row.id ? row.id->toString() : ""));
  d.set("icon", text(row.icon));
  d.set("label", text(row.label));
  if (shared) d.set("sublabel", text(rowTelling(row, *shared)));
  // The counter's text is set even when there is none, as "0", so a template has to go by
  // "hasCounter" to know whether there is a counter to show.
  d.set("hasCounter", row.counter.has_value());
  d.set("counter", text(std::to_string(row.counter.value_or(0))));
  d.set("value", text(row.value.value_or("")));
  setMoveButtons(d, index, count, row.label);
  return d;
}

// Builds the rows of one group. The accounts map is passed on just for rows whose label is in
// `sharedNames`, which is how rowData learns that a row needs its extra line.
TemplateList rowList(const std::vector<RowState>& rows, const std::set<std::string>& sharedNames,
                     const std::map<Uuid, const Account*>& accounts) {
  TemplateList list;
  for (std::size_t i = 0; i < rows.size(); ++i)
    list.push_back(rowData(rows[i], i, rows.size(), sharedNames.contains(rows[i].label) ? &accounts : nullptr));
  return list;
}

// Answers with the list as the app model holds it now; it loads nothing itself, so a caller that
// changed the store must send LoadAccounts first. `closeSheets` is true after a save or a delete,
// which end the work in a sheet, and false after a move or a plain read of the list.
WebResponse listAnswer(AppViewModel& vm, const Templates& templates, bool closeSheets) {
  TemplateData d = accountsListData(vm);
  d.set("closeSheets", closeSheets);
  return answer(templates, "accounts-list", d);
}

// The answer for an id that is well formed but matches no stored account, for instance one deleted
// in another window while this page was still open.
WebResponse goneAnswer(const Templates& templates) {
  return refusal(templates, localized("This account no longer exists."));
}

// The account the form names, or none for a new one; throws std::invalid_argument for an id that
// names nothing.
Account* namedAccount(Context& ctx, const std::optional<Uuid>& id) {
  // No id is the normal case of a new account and gives null, while an id without an account
  // throws. Keeping the two apart stops a save of a deleted account from quietly creating a new
  // one.
  if (!id) return nullptr;
  Account* account = fetchAccount(ctx, *id);
  if (!account) throw std::invalid_argument("gone");
  return account;
}

// The editor for a stored account, or for a new one when the request has no id. Both cases go
// through the same AccountDraft, so the fields below needn't know which one they show.
WebResponse sheet(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid) return refusal(templates, localized("That is not an account's id."));
  Context& ctx = vm.mainContext();
  std::shared_ptr<Account> account;
  try {
    Account* stored = namedAccount(ctx, idf.id);
    account = stored ? Record::handle(stored) : newAccount(ctx);
  } catch (const std::invalid_argument&) {
    return goneAnswer(templates);
  }
  const AccountDraft draft = accountDraft(ctx, *account);
  // Taken from the request and not from the account. For a new account the form's id stays empty,
  // and that empty id is what makes save create an account instead of looking one up.
  const bool isStored = idf.id.has_value();

  TemplateData d;
  d.set("id", text(isStored ? account->id().toString() : ""));
  d.set("title", t("Account"));
  d.set("cancel", t("Cancel"));
  d.set("done", t("Done"));
  d.set("picker", emojiPickerData(draft.icon));
  d.set("nameHeader", t("Name"));
  d.set("name", text(draft.name));
  d.set("namePlaceholder", t("Credit Card"));
  d.set("balanceHeader", t("Balance"));
  // The balance goes out three times: as the editable field, as the same text again under
  // "shownText", and as the exact number under "shownBalance". save compares the first two and
  // falls back on the third when they are equal.
  const std::string shown = balanceText(draft.balance);
  d.set("balance", text(shown));
  d.set("shownText", text(shown));
  d.set("shownBalance", text(exactNumber(draft.balance)));
  d.set("signLabel", t("Change Sign"));
  d.set("currencyLabel", t("Currency"));
  TemplateList currencies;
  for (const Currency* c : fetchAllCurrencies(ctx)) {
    TemplateData option;
    option.set("code", text(c->code()));
    option.set("name", text(currencyDisplayName(c->code())));
    // Marks the draft's currency as the chosen option by comparing codes. If no stored currency
    // has that code, no option is marked.
    option.set("selected", c->code() == draft.currencyCode);
    currencies.push_back(option);
  }
  d.set("currencies", currencies);
  d.set("isStored", isStored);
  d.set("statusHeader", t("Status"));
  d.set("activeLabel", t("Active"));
  d.set("isActive", draft.isActive);
  d.set("statusFooter", t("Inactive accounts are hidden from pickers and their transactions won't appear in the "
                          "feed. Transfers between active and inactive accounts remain visible."));
  d.set("deleteLabel", t("Delete Account"));
  return answer(templates, "accounts-sheet", d);
}

// Reads a missing field as an empty text. Where absence has a meaning of its own, as for
// "isActive" and "shownBalance", save calls formField directly instead.
std::string field(const WebRequest& request, std::string_view name) {
  const std::string* value = formField(request, name);
  return value ? *value : std::string();
}

// Creates or changes an account from the editor's form. Field checks that need no store come
// first, then the account is found, the draft is filled over its current values, and saveAccount
// writes it. A refusal on the way returns before the app model is told anything.
WebResponse save(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid) return refusal(templates, localized("That is not an account's id."));
  const std::string name = field(request, "name");
  const std::string icon = field(request, "icon");
  const std::string code = field(request, "currency");
  const std::string typedField = field(request, "balance");
  // An empty field shows its placeholder, 0.
  const std::string_view typed = typedField.empty() ? std::string_view("0") : std::string_view(typedField);
  // The error texts begin with the field's name in lower case, as in "the name", so upperFirst
  // turns them into sentences for the page.
  if (auto error = textError(name, "the name")) return refusal(templates, upperFirst(*error));
  if (auto error = iconError(icon)) return refusal(templates, upperFirst(*error));
  // An over-long code and an unacceptable one get the same answer. An empty code that passes this
  // check is treated further down as no choice.
  if (code.size() > kMaxCodeField || textError(code, "the currency"))
    return refusal(templates, localized("Choose a currency from the list."));

  Context& ctx = vm.mainContext();
  std::shared_ptr<Account> account;
  try {
    Account* stored = namedAccount(ctx, idf.id);
    account = stored ? Record::handle(stored) : newAccount(ctx);
  } catch (const std::invalid_argument&) {
    return goneAnswer(templates);
  }
  // Starting from the account's current values means that what the form doesn't send, such as an
  // empty currency, stays as it was.
  AccountDraft draft = accountDraft(ctx, *account);
  draft.name = name;
  draft.icon = icon;
  if (!code.empty()) draft.currencyCode = code;
  // A new account is always active, whatever the form says. For a stored one the mere presence of
  // the field counts, since a browser leaves an unticked checkbox out of the form.
  draft.isActive = !idf.id || formField(request, "isActive") != nullptr;

  // What the editor showed when it opened; the typed balance is a change from it.
  const std::optional<double> shown = readExactNumber(formField(request, "shownBalance"));
  // Without the earlier balance a change to a stored account can't be worked out, so the save is
  // refused rather than measured from 0. A new account has no earlier balance and starts from 0.
  if (idf.id && !shown) return refusal(templates, localized("Open the account again to change its balance."));
  draft.shownBalance = shown.value_or(0);
  // Equal texts mean the balance wasn't edited, so the exact number is kept. If 0.1 + 0.2 is shown
  // as 0.3, an untouched field posts "0.3" twice and the draft still gets 0.30000000000000004;
  // reading the field instead would store a slightly different balance.
  if (typed == field(request, "shownText")) {
    draft.balance = draft.shownBalance;
  } else {
    if (auto error = amountTextError(typed, /*mayBeNegative=*/true)) return refusal(templates, upperFirst(*error));
    draft.balance = typedBalance(typed);
  }

  try {
    // The editing layer has rules of its own beyond the checks above. Its std::invalid_argument is
    // turned into a message for the page; other exceptions pass through to the caller.
    saveAccount(ctx, vm.prefs(), account, draft);
  } catch (const std::invalid_argument& e) {
    return refusal(templates, upperFirst(e.what()));
  }
  // The screen sends this whether or not the save went through.
  vm.send(action::UpdateData{});
  // Must come before listAnswer, which would otherwise draw the list from the accounts state
  // loaded before the save.
  vm.send(action::LoadAccounts{});
  return listAnswer(vm, templates, true);
}

// Asks before deleting and changes nothing. Unlike the sheet it needs an id, as an account that
// was never stored has nothing to delete. The id and the address set here are what the answer
// posts to remove.
WebResponse confirm(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid || !idf.id) return refusal(templates, localized("That is not an account's id."));
  if (!fetchAccount(vm.mainContext(), *idf.id)) return goneAnswer(templates);
  TemplateData d;
  d.set("id", text(idf.id->toString()));
  d.set("action", text("/accounts/delete"));
  d.set("title", t("Do you want to delete this account?"));
  d.set("hasMessage", true);
  d.set("message", t("Regular transactions will remain. Transfers linked to this account will be removed."));
  d.set("delete", t("Delete Account"));
  d.set("cancel", t("Cancel"));
  return answer(templates, "accounts-confirm", d);
}

WebResponse remove(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid || !idf.id) return refusal(templates, localized("That is not an account's id."));
  // Fetched again although confirm already did so: the two are separate requests, and the account
  // may have gone in between.
  Account* account = fetchAccount(vm.mainContext(), *idf.id);
  if (!account) return goneAnswer(templates);
  deleteAccount(vm.mainContext(), *account);
  vm.send(action::UpdateData{});
  vm.send(action::LoadAccounts{});
  return listAnswer(vm, templates, true);
}

// Moves an account within its own group. The group follows from the stored account and not from
// the request, so a move can't carry an account from the active list into the inactive one.
WebResponse move(const WebRequest& request, AppViewModel& vm, const Templates& templates) {
  const IdField idf = idField(request);
  if (!idf.valid || !idf.id) return refusal(templates, localized("That is not an account's id."));
  Context& ctx = vm.mainContext();
  Account* account = fetchAccount(ctx, *idf.id);
  if (!account) return goneAnswer(templates);
  const bool active = account->isActive();
  const auto group = accountGroup(ctx, active);
  // The starting place is looked up in the group as stored now, so a page with an outdated order
  // still moves the account it named. The target is checked against the size of that same group.
  const std::size_t from = static_cast<std::size_t>(std::find(group.begin(), group.end(), account) - group.begin());
  const auto to = positionField(request, group.size());
  if (!to) return refusal(templates, localized("That place is not in the list."));
  // moveAccounts takes an offset for the drop rather than the final place, and dropOffset derives
  // it from both places.
  moveAccounts(ctx, active, {from}, dropOffset(from, *to));
  // Reordering sends the app model nothing; the list is read again to show the new order.
  vm.send(action::LoadAccounts{});
  return listAnswer(vm, templates, false);
}

// The whole page. The frame comes in already filled with the surrounding values and is taken by
// value, so this request's additions stay in its own copy. The accounts are loaded first, whereas
// "/accounts/list" shows the state as it is.
WebResponse page(AppViewModel& vm, const Templates& templates, TemplateData frame) {
  vm.send(action::LoadAccounts{});
  frame.set("pageTitle", t("Accounts"));
  frame.set("backLabel", t("Back"));
  frame.set("accounts", accountsListData(vm));
  return answer(templates, "accounts", frame);
}

}  // namespace

TemplateData accountsListData(AppViewModel& vm) {
  const AccountsState& state = vm.accounts();
  const bool displayCoins = vm.prefs().displayCoinsForScreens();
  TemplateData d;
  d.set("screenLabel", t("Accounts"));
  d.set("base", text("/accounts"));
  d.set("totalLabel", t("Total Balance"));
  d.set("total",
        text(moneyText(state.stats.amount, state.stats.currencyCode, state.stats.isShortSymbol, displayCoins)));
  // The heading "Active" is shown just when there is an inactive group to set it apart from; with
  // active accounts alone the list goes without a heading.
  const bool hasInactive = !state.inactiveRows.empty();
  d.set("hasActive", !state.activeRows.empty());
  d.set("activeHeader", hasInactive ? t("Active") : text(""));
  d.set("hasActiveHeader", hasInactive);
  d.set("activeLabel", t("Active"));
  const std::set<std::string> shared = sharedNames(state);
  std::map<Uuid, const Account*> accounts;
  // The stored accounts are needed solely for the extra line of rows with a shared name. Without
  // such names the map stays empty and the store isn't read, and rowList then never hands the map
  // to a row.
  if (!shared.empty())
    for (const Account* a : fetchAllAccounts(vm.mainContext())) accounts.emplace(a->id(), a);
  d.set("activeRows", rowList(state.activeRows, shared, accounts));
  d.set("hasInactive", hasInactive);
  d.set("inactiveHeader", t("Inactive"));
  d.set("inactiveFooter", t("Inactive accounts are hidden from selections and excluded from total balance."));
  d.set("inactiveRows", rowList(state.inactiveRows, shared, accounts));
  d.set("deleteLabel", t("Delete"));
  d.set("newLabel", t("New Account"));
  return d;
}

void addAccountsScreenRoutes(RouteTable& routes, const Templates& templates,
                             std::function<TemplateData(const RouteCall&)> frame) {
  // The handlers run long after this function has returned, so they copy this pointer and the
  // Templates object must outlive the routes. Inside this function `t` is that pointer and hides
  // the helper t() for localized texts.
  const Templates* t = &templates;
  StoreScreenRoutes add(routes, templates, "accounts", "The accounts could not be read. Try again.");
  // Just this route uses `frame`, because it answers with a full page; the others answer with
  // fragments placed into a page that is already open.
  add.get("/accounts", [t, frame](const RouteCall& c) { return page(c.model(), *t, frame(c)); });
  add.get("/accounts/list", [t](const RouteCall& c) { return listAnswer(c.model(), *t, false); });
  add.get("/accounts/sheet", [t](const RouteCall& c) { return sheet(c.request, c.model(), *t); });
  add.get("/accounts/confirm", [t](const RouteCall& c) { return confirm(c.request, c.model(), *t); });
  // What changes the store is reached by POST alone, so following or reloading a link can't save,
  // delete or move an account.
  add.post("/accounts/save", [t](const RouteCall& c) { return save(c.request, c.model(), *t); });
  add.post("/accounts/delete", [t](const RouteCall& c) { return remove(c.request, c.model(), *t); });
  add.post("/accounts/move", [t](const RouteCall& c) { return move(c.request, c.model(), *t); });
}

}  // namespace brellow::web
