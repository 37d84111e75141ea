// budget, account and category: the edits of the budget, accounts and categories screens, each
// followed by what that screen sends the app model. Everything is checked before the first change,
// so a command that fails leaves the store as it was.
#include <algorithm>
#include <iostream>

#include "cli_values.h"
#include "commands.h"
#include "editing/accounts_editing.h"
#include "editing/budgets.h"
#include "editing/categories_editing.h"
#include "editing/reordering.h"
#include "headless_app.h"
#include "record_names.h"
#include "records/queries.h"

namespace brellow::cli {
namespace {

void sendUpdateData(HeadlessApp& app) {
  // The wait lets the work this message sets off finish before the command goes on to report or
  // return, as the app object is a local of each command.
  app.vm->send(action::UpdateData{});
  app.waitUntilIdle();
}

// Most screens send `updateData` after an edit whether or not its save went through; the command
// still reports a save that failed (the reason is in the log).
void updateAfter(HeadlessApp& app, bool done, const std::string& failure) {
  sendUpdateData(app);
  if (!done) throw CommandError(failure);
}

// Hands the text back unchanged, so that the check can stand inside the assignment to a draft's
// field.
std::string checkedIcon(const std::string& icon) {
  require(iconError(icon));
  return icon;
}

std::string checkedName(const std::string& name) {
  require(nameError(name));
  return name;
}

// Where a record of a group of `count` goes: a position from 0, as its `order` will read.
std::size_t checkedPosition(std::int64_t position, std::size_t count, const std::string& group) {
  // The position is the place after the move, not a gap between rows: with 3 records 0, 1 and 2
  // pass, and 3 is refused. `count` must not be 0, since the message prints count - 1.
  if (position < 0 || static_cast<std::size_t>(position) >= count)
    throw CommandError("a position among the " + std::to_string(count) + " " + group + " is 0 to " +
                       std::to_string(count - 1) + ", not " + std::to_string(position));
  return static_cast<std::size_t>(position);
}

// Compares pointers, not names or ids, so the list and the record have to come from the same
// context. A record that is not in the list gives list.size().
template <class T>
std::size_t indexOf(const std::vector<T*>& list, const T* record) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), record) - list.begin());
}

// The category of that name or id (of that type when given).
Category* categoryNamed(Context& ctx, const std::string& name, const std::optional<std::string>& type) {
  // Without a type the search covers both kinds, so a name that an expense and an income category
  // share is refused with the advice to give --type. With "income" only that list is searched, and
  // a failure speaks of an "income category".
  if (!type) return pickCategory(fetchCategories(ctx), name, "category");
  return pickCategory(categoriesOfType(ctx, categoryTypeFromWord(*type)), name, *type + " category");
}

// --- budget

// "Done" in the budget editor with the amount typed.
void finishBudgetEditor(HeadlessApp& app, BudgetEditMode mode, double amount) {
  // Goes through the same editor for the monthly budget and for a category's; `mode` alone decides
  // which of them the amount is for. It is moved from, so callers must not use theirs afterwards.
  BudgetEditor editor = openBudgetEditor(app.ctx(), std::move(mode));
  editor.budgetAmount = amount;
  const bool saved = budgetEditorDone(app.ctx(), editor);
  updateAfter(app, saved, "the budget could not be saved");
}

void setBudget(Session& session, const std::string& amountText) {
  // Read before the app is built, so an amount that cannot be parsed is refused before the store
  // is looked at.
  const double amount = amountArgument(amountText);
  HeadlessApp app(session, ListScreens::none);
  Budget* budget = fetchMonthlyBudget(app.ctx());
  // Without a budget this is "Create Budget"; a new budget left at 0 is never stored.
  finishBudgetEditor(app, budget ? BudgetEditMode{MonthlyBudgetMode{budget->storeKey()}} : newBudgetMode(), amount);
}

void deleteBudget(Session& session) {
  HeadlessApp app(session, ListScreens::none);
  Budget* budget = fetchMonthlyBudget(app.ctx());
  if (!budget) throw CommandError("there is no budget to delete");
  // Unlike the other edits, a failed delete sends nothing.
  if (!deleteMonthlyBudget(app.ctx(), *budget)) throw CommandError("the budget could not be deleted");
  // Reached only after a delete that went through, so updateAfter with its flag is not needed
  // here.
  sendUpdateData(app);
}

void setCategoryBudget(Session& session, const std::string& name, const std::string& amountText) {
  const double amount = amountArgument(amountText);
  HeadlessApp app(session, ListScreens::none);
  // The category rows are part of the budget screen only once a monthly budget exists.
  Category* category = categoryNamed(app.ctx(), name, "expense");
  // Asked for after the category is found, so an unknown name is reported ahead of a missing
  // budget.
  auto mode = categoryBudgetMode(app.ctx(), app.vm->prefs(), category->id());
  if (!mode) throw CommandError("there is no budget yet: set one first (budget set AMOUNT)");
  finishBudgetEditor(app, std::move(*mode), amount);
}

// --- accounts

struct AccountOptions {
  std::string name;  // the positional NAME
  // An option that was not given stays empty, which leaves that field of the draft at the
  // account's present value.
  std::optional<std::string> newName;
  std::optional<std::string> icon;
  std::optional<std::string> currency;
  std::optional<std::string> balance;
  // Two flags instead of one value, because neither being set has a meaning of its own: the state
  // stays as it is.
  bool active = false;
  bool inactive = false;
};

Account* accountNamed(Context& ctx, const std::string& name) {
  return pickAccount(fetchAllAccounts(ctx), name, "account");
}

// Names pick the account in every command, so no two may share one.
void checkAccountNameFree(Context& ctx, const std::string& name, const Account* self) {
  // `self` is skipped, so an edit that gives an account the name it already has goes through. A
  // new account passes null and is compared with all those fetched.
  for (const Account* a : fetchAllAccounts(ctx))
    if (a != self && a->name() == name) throw CommandError("an account named " + quotedText(name) + " exists already");
}

// Sets the options on the editor's fields as its controls would.
void applyAccountOptions(Context& ctx, AccountDraft& draft, const AccountOptions& o, const Account* self) {
  // Writes to the draft and not to the record, so a check that throws halfway, say on the currency
  // after the name was accepted, leaves the account itself untouched.
  if (o.newName) {
    draft.name = checkedName(*o.newName);
    checkAccountNameFree(ctx, draft.name, self);
  }
  if (o.icon) draft.icon = checkedIcon(*o.icon);
  // Stores the code of the currency that was found, not the text as typed.
  if (o.currency) draft.currencyCode = currencyWithCode(ctx, *o.currency)->code();
  // The second argument goes with a balance, which may be negative; the budget amounts are read
  // without it.
  if (o.balance) draft.balance = amountArgument(*o.balance, true);
  if (o.active) draft.isActive = true;
  if (o.inactive) draft.isActive = false;
}

// A save can fail in two ways. An invalid_argument becomes a CommandError at once, and the app
// model is sent nothing; a result of false still sends the update and is reported after it.
void saveAccountDraft(HeadlessApp& app, const std::shared_ptr<Account>& account, const AccountDraft& draft) {
  bool saved = false;
  try {
    saved = saveAccount(app.ctx(), app.vm->prefs(), account, draft);
  } catch (const std::invalid_argument& e) {
    throw CommandError(e.what());
  }
  updateAfter(app, saved, "the account could not be saved");
}

void addAccount(Session& session, AccountOptions o) {
  HeadlessApp app(session, ListScreens::none);
  auto account = newAccount(app.ctx());
  AccountDraft draft = accountDraft(app.ctx(), *account);
  // The positional NAME takes the place of --name, so a new account's name passes the same rule
  // and the same check for duplicates as a renamed one. `o` is a copy, so the shared options keep
  // their values.
  o.newName = o.name;
  applyAccountOptions(app.ctx(), draft, o, nullptr);
  saveAccountDraft(app, account, draft);
  // Printed last, as saveAccountDraft throws when the save fails: a script that reads an id can
  // count on a saved account.
  std::cout << account->id().toString() << "\n";
}

void editAccount(Session& session, const AccountOptions& o) {
  HeadlessApp app(session, ListScreens::none);
  Account* account = accountNamed(app.ctx(), o.name);
  AccountDraft draft = accountDraft(app.ctx(), *account);
  applyAccountOptions(app.ctx(), draft, o, account);
  // The lookup gives a plain pointer, while saving takes a shared one, which is fetched from the
  // record here.
  saveAccountDraft(app, Record::handle(account), draft);
}

void deleteAccountCommand(Session& session, const std::string& name) {
  HeadlessApp app(session, ListScreens::none);
  Account* account = accountNamed(app.ctx(), name);
  updateAfter(app, deleteAccount(app.ctx(), *account), "the account could not be deleted");
}

void mergeAccountCommand(Session& session, const std::string& name, const std::string& intoName) {
  HeadlessApp app(session, ListScreens::none);
  Account* from = accountNamed(app.ctx(), name);
  Account* into = accountNamed(app.ctx(), intoName);
  // Compares the records and not the two texts, because one argument may be the name and the other
  // the id of the same account.
  if (from == into) throw CommandError("an account cannot be merged into itself");
  const AccountMerge merged = mergeAccounts(app.ctx(), app.vm->prefs(), *from, *into);
  // Throws when the merge was not saved, so the counts below are printed for a finished merge
  // only.
  updateAfter(app, merged.saved, "the accounts could not be merged");
  printJson(
      {{"moved", merged.moved}, {"transfersRemoved", merged.transfersRemoved}, {"balanceLeft", merged.balanceLeft}});
}

void moveAccount(Session& session, const std::string& name, std::int64_t position) {
  HeadlessApp app(session, ListScreens::none);
  Account* account = accountNamed(app.ctx(), name);
  const bool active = account->isActive();
  // Positions count within the account's own group: with 4 active and 2 inactive accounts an
  // inactive one can go to 0 or 1. The same flag is passed on to moveAccounts, so that both
  // indexes refer to one list.
  const auto group = accountGroup(app.ctx(), active);
  const std::size_t from = indexOf<Account>(group, account);
  const std::size_t to = checkedPosition(position, group.size(), active ? "active accounts" : "inactive accounts");
  // Reordering sends nothing to the app model.
  if (!moveAccounts(app.ctx(), active, {from}, dropOffset(from, to)))
    throw CommandError("the accounts could not be reordered");
}

// --- categories

struct CategoryOptions {
  std::string name;  // the positional NAME
  // Plays two parts: for `add` it is the type of the new category, elsewhere it narrows the
  // lookup. Nothing copies it into a draft, so an edit cannot change a category's type.
  std::optional<std::string> type;
  std::optional<std::string> newName;
  std::optional<std::string> icon;
  std::optional<std::string> color;
};

// Entries pick their category by name within its type, so no two of a type may share one.
void checkCategoryNameFree(Context& ctx, const std::string& name, const std::string& type, const Category* self) {
  // An expense and an income category may both be called "Gifts"; a second expense "Gifts" is
  // refused. `self` is skipped, as it is for accounts.
  for (const Category* c : fetchCategories(ctx))
    if (c != self && c->type() == type && c->name() == name)
      throw CommandError("an " + type + " category named " + quotedText(name) + " exists already");
}

std::string checkedColor(const std::string& color) {
  if (isCategoryColor(color)) return color;
  std::string words;
  // Built from the colour table, so the message follows a change there. The help text of --color
  // lists the words by hand and does not.
  for (auto w : kCategoryColors) words += (words.empty() ? "" : ", ") + std::string(w);
  throw CommandError("a colour is one of " + words + ", not " + quotedText(color));
}

// Shared by add and edit. The draft starts from the record's own values, so fields without an
// option keep them: the defaults of a new category, or what an existing one has now.
void saveCategoryDraft(HeadlessApp& app, const std::shared_ptr<Category>& category, const CategoryOptions& o) {
  CategoryDraft draft = categoryDraft(*category);
  if (o.newName) {
    draft.name = checkedName(*o.newName);
    // The type comes from the record and not from the options, since an edit may be given without
    // --type.
    checkCategoryNameFree(app.ctx(), draft.name, category->type(), category.get());
  }
  if (o.icon) draft.icon = checkedIcon(*o.icon);
  if (o.color) draft.color = checkedColor(*o.color);
  bool saved = false;
  try {
    saved = saveCategory(app.ctx(), category, draft);
  } catch (const std::invalid_argument& e) {
    throw CommandError(e.what());
  }
  updateAfter(app, saved, "the category could not be saved");
}

void addCategory(Session& session, CategoryOptions o) {
  HeadlessApp app(session, ListScreens::none);
  // `type` is read without a test: the command line makes --type required for `add`, and that has
  // to stay so.
  auto category = newCategory(app.ctx(), categoryTypeFromWord(*o.type));
  o.newName = o.name;
  saveCategoryDraft(app, category, o);
  std::cout << category->id().toString() << "\n";
}

void editCategory(Session& session, const CategoryOptions& o) {
  HeadlessApp app(session, ListScreens::none);
  // The name finds the category and newName, if given, replaces it, so a rename uses both fields
  // of the same options.
  saveCategoryDraft(app, Record::handle(categoryNamed(app.ctx(), o.name, o.type)), o);
}

void deleteCategoryCommand(Session& session, const CategoryOptions& o) {
  HeadlessApp app(session, ListScreens::none);
  Category* category = categoryNamed(app.ctx(), o.name, o.type);
  updateAfter(app, deleteCategory(app.ctx(), *category), "the category could not be deleted");
}

void mergeCategoryCommand(Session& session, const CategoryOptions& o, const std::string& intoName) {
  HeadlessApp app(session, ListScreens::none);
  Category* from = categoryNamed(app.ctx(), o.name, o.type);
  // Without --type the target is looked up within the type of the first category. Merging the
  // expense "Snacks" into "Gifts" thus finds the expense "Gifts", even when an income "Gifts"
  // exists, and the two types cannot be mixed.
  Category* into = categoryNamed(app.ctx(), intoName, o.type ? o.type : std::optional(from->type()));
  if (from == into) throw CommandError("a category cannot be merged into itself");
  const auto moved = mergeCategories(app.ctx(), *from, *into);
  updateAfter(app, moved.has_value(), "the categories could not be merged");
  // `moved` has a value here, because updateAfter throws when it is empty.
  printJson({{"moved", *moved}});
}

void moveCategory(Session& session, const CategoryOptions& o, std::int64_t position) {
  HeadlessApp app(session, ListScreens::none);
  Category* category = categoryNamed(app.ctx(), o.name, o.type);
  // Taken from the record, since --type is optional here; the list, the message and the move then
  // all refer to the same type.
  const CategoryType type = category->kind();
  const auto group = categoriesOfType(app.ctx(), type);
  const std::size_t from = indexOf<Category>(group, category);
  const std::size_t to = checkedPosition(position, group.size(), std::string(word(type)) + " categories");
  // Reordering sends nothing to the app model.
  if (!moveCategories(app.ctx(), type, {from}, dropOffset(from, to)))
    throw CommandError("the categories could not be reordered");
}

// --- the command line

void addBudgetCommands(CLI::App& app, const ActionSink& sink) {
  auto* budget = app.add_subcommand("budget", "the monthly budget and the category budgets (main currency)");
  // Exactly one subcommand has to follow, so a bare `budget` is refused by the parser.
  budget->require_subcommand(1);
  // `set` and `category` write to the same amount, which works because a single subcommand runs
  // per call. The actions share ownership, as parsing happens after this function has returned.
  auto name = std::make_shared<std::string>();
  auto amount = std::make_shared<std::string>();

  auto* set = budget->add_subcommand("set", "create or change the monthly budget");
  set->add_option("AMOUNT", *amount, "the amount as typed (either decimal mark)")->required();
  sink(set, [amount](Session& session) { setBudget(session, *amount); });

  auto* del = budget->add_subcommand("delete", "delete the monthly budget and every category budget");
  sink(del, [](Session& session) { deleteBudget(session); });

  auto* category = budget->add_subcommand("category", "set an expense category's budget (0 removes it)");
  category->add_option("NAME", *name, "expense category name or id")->required();
  category->add_option("AMOUNT", *amount, "the amount as typed (either decimal mark)")->required();
  sink(category, [name, amount](Session& session) { setCategoryBudget(session, *name, *amount); });
}

void addAccountCommands(CLI::App& app, const ActionSink& sink) {
  auto* account = app.add_subcommand("account", "money accounts");
  account->require_subcommand(1);
  // All the account subcommands fill this one object. Options that a subcommand does not offer
  // stay unset in it.
  auto o = std::make_shared<AccountOptions>();
  // Signed, so that a negative number reaches checkedPosition as such instead of turning into a
  // huge one.
  auto position = std::make_shared<std::int64_t>();
  // A NAME is looked up as given, so that a name stored with bytes that are not UTF-8 can be
  // repaired; a name that is stored passes the name rule.
  auto addName = [o](CLI::App* command) { command->add_option("NAME", o->name, "account name or id")->required(); };
  auto addFields = [o](CLI::App* command) {
    command->add_option("--icon", o->icon, "one emoji")->check(utf8Text());
    command->add_option("--currency", o->currency, "currency code")->check(utf8Text());
    // Has no text check of its own: amountArgument judges the whole text when the command runs.
    command->add_option("--balance", o->balance, "current balance as typed (either decimal mark, may be negative)");
  };

  auto* add = account->add_subcommand("add", "a new account; prints its id");
  addName(add);
  addFields(add);
  sink(add, [o](Session& session) { addAccount(session, *o); });

  auto* edit = account->add_subcommand("edit", "change an account");
  addName(edit);
  edit->add_option("--name", o->newName, "new name")->check(utf8Text());
  addFields(edit);
  // Kept so that the next flag can exclude it. Without that, giving both would silently mean
  // inactive, which applyAccountOptions sets last.
  auto* active = edit->add_flag("--active", o->active, "active again");
  edit->add_flag("--inactive", o->inactive, "inactive: hidden from pickers and the total")->excludes(active);
  sink(edit, [o](Session& session) { editAccount(session, *o); });

  auto* del = account->add_subcommand("delete", "delete an account and its transfers; other transactions stay");
  addName(del);
  sink(del, [o](Session& session) { deleteAccountCommand(session, o->name); });

  auto* merge = account->add_subcommand(
      "merge", "move every transaction of an account onto another, then delete it; prints what moved");
  // Held apart from the options because merge alone has a second account to name.
  auto into = std::make_shared<std::string>();
  addName(merge);
  merge->add_option("INTO", *into, "the account that stays (name or id)")->required();
  sink(merge, [o, into](Session& session) { mergeAccountCommand(session, o->name, *into); });

  auto* move = account->add_subcommand("move", "move an account within its group (active or inactive)");
  addName(move);
  move->add_option("POSITION", *position, "its new place in the group, from 0")->required();
  sink(move, [o, position](Session& session) { moveAccount(session, o->name, *position); });
}

void addCategoryCommands(CLI::App& app, const ActionSink& sink) {
  auto* category = app.add_subcommand("category", "expense and income categories");
  category->require_subcommand(1);
  auto o = std::make_shared<CategoryOptions>();
  auto position = std::make_shared<std::int64_t>();
  auto addName = [o](CLI::App* command) { command->add_option("NAME", o->name, "category name or id")->required(); };
  // Returns the option, so that `add` can make it required and the lookups can describe it
  // differently. Any word but the two listed is refused during parsing, before
  // categoryTypeFromWord sees it.
  auto addType = [o](CLI::App* command) {
    return command->add_option("--type", o->type, "expense or income")->check(CLI::IsMember({"expense", "income"}));
  };
  // Names are unique within a type only.
  auto addLookupType = [addType](CLI::App* command) {
    addType(command)->description("the category's type, when an expense and an income category share the name");
  };
  auto addFields = [o](CLI::App* command) {
    command->add_option("--icon", o->icon, "one emoji")->check(utf8Text());
    command->add_option("--color", o->color, "violet, blue, red, orange, purple, green, yellow or grey")
        ->check(utf8Text());
  };

  auto* add = category->add_subcommand("add", "a new category; prints its id");
  addName(add);
  // addCategory relies on this being required, as it reads the type without a test.
  addType(add)->required();
  addFields(add);
  sink(add, [o](Session& session) { addCategory(session, *o); });

  auto* edit = category->add_subcommand("edit", "change a category");
  addName(edit);
  addLookupType(edit);
  edit->add_option("--name", o->newName, "new name")->check(utf8Text());
  addFields(edit);
  sink(edit, [o](Session& session) { editCategory(session, *o); });

  auto* del = category->add_subcommand("delete", "delete a category; its transactions stay, without category");
  addName(del);
  addLookupType(del);
  sink(del, [o](Session& session) { deleteCategoryCommand(session, *o); });

  auto* merge = category->add_subcommand(
      "merge", "move every transaction of a category into another of its type, then delete it");
  auto into = std::make_shared<std::string>();
  addName(merge);
  merge->add_option("INTO", *into, "the category that stays (name or id)")->required();
  // One --type covers both names, so it settles a shared name for NAME and INTO alike.
  addLookupType(merge);
  sink(merge, [o, into](Session& session) { mergeCategoryCommand(session, *o, *into); });

  auto* move = category->add_subcommand("move", "move a category among those of its type");
  addName(move);
  move->add_option("POSITION", *position, "its new place among its type, from 0")->required();
  addLookupType(move);
  sink(move, [o, position](Session& session) { moveCategory(session, *o, *position); });
}

}  // namespace

// Each group keeps storage of its own, so these calls do not depend on one another; their order is
// the order in which the commands are added to the parser.
void addSettingsCommands(CLI::App& app, const ActionSink& sink) {
  addBudgetCommands(app, sink);
  addAccountCommands(app, sink);
  addCategoryCommands(app, sink);
}

}  // namespace brellow::cli
