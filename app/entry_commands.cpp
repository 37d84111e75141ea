// add, edit and delete: transactions go through the entry editor the way a user's taps would,
// so balances, transfer legs and remembered choices behave as in the app.
#include <algorithm>
#include <iostream>

#include "cli_values.h"
#include "commands.h"
#include "editing/amount_keypad.h"
#include "editing/categories_editing.h"
#include "editing/entry_editor.h"
#include "headless_app.h"
#include "platform/date_text.h"
#include "record_names.h"
#include "records/queries.h"

namespace brellow::cli {
namespace {

struct EntryOptions {
  std::optional<std::string> type;    // edit only
  std::optional<std::string> amount;  // the positional AMOUNT of add, --amount of edit
  std::optional<std::string> category;
  std::optional<std::string> account;
  std::optional<std::string> to;
  bool noAccount = false;
  std::optional<std::string> currency;
  std::optional<std::string> date;
  std::optional<std::string> note;
  std::optional<std::string> repeat;
};

// Names are looked up as given, whatever their bytes, so that a record stored with a name that is
// not UTF-8 can still be picked; text that is stored or only matched by form must be UTF-8.
void addEditorOptions(CLI::App* command, EntryOptions& o) {
  command->add_option("--category", o.category, "category name or id (of the transaction's type)");
  auto* account = command->add_option("--account", o.account, "account name or id (the source of a transfer)");
  command->add_option("--to", o.to, "destination account name or id of a transfer");
  command->add_flag("--no-account", o.noAccount, "no account")->excludes(account);
  command->add_option("--currency", o.currency, "currency code")->check(utf8Text());
  command->add_option("--date", o.date, "YYYY-MM-DD[THH:MM[:SS]], local time, years 1900 to 2200")->check(utf8Text());
  command->add_option("--note", o.note, "note (empty for none)")->check(utf8Text());
  command->add_option("--repeat", o.repeat, "weekly, biweekly, monthly, quarterly, yearly or none")
      ->check(utf8Text())
      ->check(CLI::IsMember({"weekly", "biweekly", "monthly", "quarterly", "yearly", "none"}));
}

Uuid checkedId(const std::string& text) {
  auto id = Uuid::parse(text);
  if (!id) throw CommandError("not a transaction id: " + quotedText(text));
  return *id;
}

// The editor offers the active accounts and the categories of the transaction's type, as the
// store holds them; a name shared by several is refused with their ids, and an id picks one.
Uuid activeAccountNamed(Context& ctx, const std::string& name) {
  return pickAccount(fetchActiveAccounts(ctx), name, "active account")->id();
}

// One change through the editor, as a control of the entry screen makes it.
void edit(AppViewModel& vm, const EntryEdit& change) {
  if (auto refused = vm.send(action::EditEntry{change}).refused) throw CommandError(*refused);
}

// Sets the options on the editor as the entry screen's controls would, then asks the editor
// whether it would save that state.
void applyOptions(HeadlessApp& app, const EntryOptions& o, bool typeChanged) {
  AppViewModel& vm = *app.vm;
  if (o.amount) edit(vm, edit::Amount{checkedAmountText(*o.amount)});
  if (o.date) {
    auto date = parseLocalDateTime(*o.date);
    if (!date) throw CommandError("a date is YYYY-MM-DD[THH:MM[:SS]], not " + quotedText(*o.date));
    require(dateError(*date));
    edit(vm, edit::SetDate{*date});
  }
  if (o.note) {
    require(noteError(*o.note));
    edit(vm, edit::Note{*o.note});
  }

  const EntryType type = vm.entry().type;
  if (o.category) {
    if (type == EntryType::transfer) throw CommandError("a transfer has no category");
    const Category* category = pickCategory(categoriesOfType(app.ctx(), categoryTypeOf(type)), *o.category,
                                            std::string(word(type)) + " category");
    edit(vm, edit::ChooseCategory{type, category->id()});
  }
  if ((o.account || o.to) && !vm.entry().useAccounts) throw CommandError("accounts are switched off (useAccounts)");
  if (o.to && type != EntryType::transfer) throw CommandError("--to names the destination of a transfer");
  std::optional<Uuid> account, to;
  if (o.account) account = activeAccountNamed(app.ctx(), *o.account);
  if (o.to) to = activeAccountNamed(app.ctx(), *o.to);
  // The pickers swap the two when one is chosen for the other; asked for both, that would
  // quietly give something else.
  if (account && to) require(transferAccountsError(account, to));
  if (account) edit(vm, edit::ChooseAccount{account});
  if (to) edit(vm, edit::ChooseTransferAccount{*to});
  if (o.noAccount) edit(vm, edit::ChooseAccount{std::nullopt});
  if (o.repeat) edit(vm, edit::Repeat{recurringFromWord(*o.repeat)});

  require(entryStateError(vm.entry()));
  const EntryState& s = vm.entry();
  if (typeChanged && s.type != EntryType::transfer) {
    const auto& category = s.type == EntryType::expense ? s.expenseCategory : s.incomeCategory;
    if (!category) throw CommandError("an " + std::string(word(s.type)) + " needs a category: give --category NAME");
  }
}

// Fills the editor from the options and sends `saveEntry`, as the save button does.
void saveThroughEditor(HeadlessApp& app, const Uuid& id, const EntryOptions& o, bool typeChanged) {
  AppViewModel& vm = *app.vm;
  applyOptions(app, o, typeChanged);
  if (o.currency) {
    const Currency* currency = currencyWithCode(app.ctx(), *o.currency);
    // Taking a currency that is not selected yet selects it, as the entry screen's "New Currency" does.
    if (!currency->isSelected()) {
      vm.send(action::LoadCurrencies{});
      vm.send(action::AddCurrency{currency->code()});
    }
    edit(vm, edit::SetCurrency{currency->code()});
  }
  vm.send(action::SaveEntry{id});
  app.waitUntilIdle();
  if (!vm.lastChange()) {
    const ChangeResult& failed = vm.lastChange();
    throw CommandError("the transaction could not be saved: " +
                       (failed.reason.empty() ? *failed.error : failed.reason));
  }
}

// Loading a new transaction may consume the remembered type; a command that fails puts it back.
class RememberedTypeGuard {
 public:
  explicit RememberedTypeGuard(Preferences& prefs) : prefs_(prefs), saved_(prefs.object(prefkey::selectedEntryType)) {}
  void restore() {
    if (saved_ && !prefs_.object(prefkey::selectedEntryType)) prefs_.set(prefkey::selectedEntryType, *saved_);
  }

 private:
  Preferences& prefs_;
  std::optional<PreferenceValue> saved_;
};

void addEntry(Session& session, const std::string& typeWord, const EntryOptions& o) {
  const EntryType type = *entryTypeFromWord(typeWord);
  // The editor saves an amount of 0; a command that records nothing is a mistake.
  if (amountFromText(checkedAmountText(*o.amount)) == 0)
    throw CommandError("a new transaction needs an amount above 0, not " + quotedText(*o.amount));
  if (type == EntryType::transfer && !session.prefs().useAccounts())
    throw CommandError("transfers need accounts, which are switched off (useAccounts)");
  HeadlessApp app(session, ListScreens::none);
  RememberedTypeGuard guard(session.preferences());
  const Uuid id = app.vm->send(action::NewEntry{std::nullopt, type}).id.value();
  if (!app.vm->send(action::LoadEntry{}).done) throw CommandError("the store could not be read");
  try {
    saveThroughEditor(app, id, o, false);
  } catch (const CommandError&) {
    guard.restore();
    throw;
  }
  std::cout << id.toString() << "\n";
}

void editEntry(Session& session, const std::string& idText, const EntryOptions& o) {
  const Uuid id = checkedId(idText);
  HeadlessApp app(session, ListScreens::none);
  AppViewModel& vm = *app.vm;
  vm.send(action::OpenEntry{id});
  if (!vm.sheet() || !std::holds_alternative<ContentSheet::EntryCase>(vm.sheet()->value))
    throw CommandError("no transaction with the id " + idText);
  if (!vm.send(action::LoadEntry{}).done) throw CommandError("the store could not be read");

  bool typeChanged = false;
  if (o.type) {
    const EntryType type = *entryTypeFromWord(*o.type);
    typeChanged = type != vm.entry().type;
    edit(vm, edit::SetType{type});
  }
  saveThroughEditor(app, id, o, typeChanged);
}

void deleteEntryCommand(Session& session, const std::string& idText) {
  const Uuid id = checkedId(idText);
  HeadlessApp app(session, ListScreens::none);
  if (!fetchEntry(app.ctx(), id)) throw CommandError("no transaction with the id " + idText);
  app.vm->send(action::ShowEntryDialog{id});
  app.vm->send(action::DeleteEntry{});
  app.waitUntilIdle();
  if (!app.vm->lastChange()) {
    const ChangeResult& failed = app.vm->lastChange();
    throw CommandError("the transaction could not be deleted: " +
                       (failed.reason.empty() ? *failed.error : failed.reason));
  }
}

}  // namespace

void addEntryCommands(CLI::App& app, const ActionSink& sink) {
  auto* add = app.add_subcommand("add", "a new transaction through the entry editor; prints its id");
  auto addType = std::make_shared<std::string>();
  auto addOptions = std::make_shared<EntryOptions>();
  add->add_option("TYPE", *addType, "expense, income or transfer")
      ->required()
      ->check(CLI::IsMember({"expense", "income", "transfer"}));
  add->add_option("AMOUNT", addOptions->amount, "the amount as typed (either decimal mark)")->required();
  addEditorOptions(add, *addOptions);
  sink(add, [addType, addOptions](Session& session) { addEntry(session, *addType, *addOptions); });

  auto* edit = app.add_subcommand("edit", "change a stored transaction through the entry editor");
  auto editId = std::make_shared<std::string>();
  auto editOptions = std::make_shared<EntryOptions>();
  edit->add_option("ID", *editId, "the transaction's id")->required();
  edit->add_option("--amount", editOptions->amount, "the amount as typed (either decimal mark)");
  edit->add_option("--type", editOptions->type, "expense, income or transfer")
      ->check(CLI::IsMember({"expense", "income", "transfer"}));
  addEditorOptions(edit, *editOptions);
  sink(edit, [editId, editOptions](Session& session) { editEntry(session, *editId, *editOptions); });

  auto* del = app.add_subcommand("delete", "delete a transaction (and its transfer leg)");
  auto deleteId = std::make_shared<std::string>();
  del->add_option("ID", *deleteId, "the transaction's id")->required();
  sink(del, [deleteId](Session& session) { deleteEntryCommand(session, *deleteId); });
}

}  // namespace brellow::cli
