/*
 * Drives the entry editor as the screen does, by sending actions to the view model: one opens a
 * new or stored transaction, LoadEntry fills the editor's state, EditEntry changes it and
 * SaveEntry writes it. The tests follow a transaction from its defaults to the saved record, the
 * account balances and the preferences remembered for the next one. The view model works on the
 * same context as the fixture, so records can be compared by pointer, while savedBalance reads the
 * file to prove that a save took place. Saving an edited transaction first takes back its old
 * effect on the balances and then applies the new one, and many of the expected numbers rest on
 * that. Transfers are stored as two linked legs, which have to change and disappear together.
 */
#include "editing/entry_editor.h"

#include <gtest/gtest.h>

#include <functional>

#include "assembly/app_assembly.h"
#include "editing/amount_keypad.h"
#include "editing/entry_choices.h"
#include "platform/calendar.h"
#include "platform/locale.h"
#include "platform/manual_runtime.h"
#include "records/queries.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

// The order of the members matters. The setup and the clock come before the view model that uses
// them, and the record fields come last because their initializers insert into s.ctx. Destruction
// runs the other way round, so the view model goes before the store and runtime it was given.
class EntryEditorTest : public ::testing::Test {
 protected:
  test::StoreSetup s;
  test::PinnedClock clock{*localDate(2026, 5, 28, 12, 0)};
  test::CapturedLog log;
  ManualRuntime runtime;
  std::unique_ptr<AppViewModel> vm = makeAppViewModel(*s.store, s.prefStore, runtime, Settings{});

  // US dollars (main), euros at 0.9 and pounds at 0.8 per dollar; two active accounts and an
  // inactive one; two expense and two income categories.
  Currency* usd = currency("USD", 1.0, true, true);
  Currency* eur = currency("EUR", 0.9, true, false);
  Currency* gbp = currency("GBP", 0.8, false, false);
  Account* bank = account("Bank Account", 0, usd, true);
  Account* cash = account("Cash", 1, eur, true);
  Account* card = account("Card", 2, usd, false);
  Category* groceries = category("Groceries", "expense", 0);
  Category* coffee = category("Coffee", "expense", 1);
  Category* salary = category("Salary", "income", 0);
  Category* revenue = category("Revenue", "income", 1);

  // The field initializers have only inserted the records. This save puts them on file, where
  // fresh contexts can find them.
  void SetUp() override { s.ctx.save(); }

  Currency* currency(const char* code, double rate, bool selected, bool current) {
    auto c = Currency::create();
    c->setCode(code);
    c->setRate(rate);
    c->setIsSelected(selected);
    c->setIsCurrent(current);
    s.ctx.insert(c);
    // The raw pointer stays valid after the local handle is gone because the context holds the
    // inserted record. The same goes for the two helpers below.
    return c.get();
  }
  Account* account(const char* name, int order, Currency* cur, bool active) {
    auto a = Account::create();
    a->setName(name);
    a->setOrder(order);
    a->setCurrency(cur);
    a->setIsActive(active);
    s.ctx.insert(a);
    return a.get();
  }
  Category* category(const char* name, const char* type, int order) {
    auto c = Category::create();
    c->setName(name);
    c->setType(type);
    c->setOrder(order);
    s.ctx.insert(c);
    return c.get();
  }

  // Opening gives the sheet an id, and LoadEntry then fills the state from preferences and
  // records. Both steps are needed before vm->entry() can be read. The value() call throws if no
  // id came back.
  Uuid openNew(std::optional<EntryType> type = std::nullopt, std::optional<Uuid> categoryID = std::nullopt) {
    const Uuid id = vm->send(action::NewEntry{categoryID, type}).id.value();
    EXPECT_TRUE(vm->send(action::LoadEntry{}).done);
    return id;
  }
  // Returns the id of the record that was asked for, also when it is the destination leg of a
  // transfer; the save must be sent with that same id.
  Uuid openStored(const Entry& e) {
    vm->send(action::OpenEntry{e.id()});
    EXPECT_TRUE(vm->send(action::LoadEntry{}).done);
    return e.id();
  }
  // Changes through the entry screen's controls, each of which must be accepted.
  void change(std::initializer_list<EntryEdit> edits) {
    // Sends the edits one by one, in the order given, so a later one works on the state the
    // earlier ones left. The number in the message is the kind of edit, not its place in the list.
    for (const EntryEdit& e : edits)
      EXPECT_EQ(vm->send(action::EditEntry{e}).refused, std::nullopt) << "edit #" << e.index();
  }
  // The outcome is read from lastChange(), which converts to false when the save was refused or
  // failed.
  bool save(const Uuid& id) {
    vm->send(action::SaveEntry{id});
    return static_cast<bool>(vm->lastChange());
  }

  // A new transaction typed and saved as on the entry screen.
  Entry* add(EntryType type, const char* amount, std::initializer_list<EntryEdit> edits = {}) {
    // The amount goes in before the other edits. Whatever is not edited keeps the editor's
    // defaults, and these depend on what earlier saves remembered, so tests that need a certain
    // account or currency name it.
    const Uuid id = openNew(type);
    change({edit::Amount{amount}});
    change(edits);
    EXPECT_TRUE(save(id));
    return stored(id);
  }

  // Both overloads reduce the offered choices to ids, so that one comparison covers which records
  // are offered and in what order.
  static std::vector<Uuid> ids(const std::vector<AccountChoice>& list) {
    std::vector<Uuid> out;
    for (const auto& a : list) out.push_back(a.id);
    return out;
  }
  static std::vector<Uuid> ids(const std::vector<CategoryChoice>& list) {
    std::vector<Uuid> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
  }

  // Looks in the fixture's own context, so the result can be compared by pointer with the records
  // above and shows changes at once, saved or not.
  Entry* stored(const Uuid& id) { return fetchEntry(s.ctx, id); }
  // Balances as a fresh context reads them from the file.
  double savedBalance(const Account* a) {
    // The at(0) throws if the account is not on file, so a missing record cannot pass for a
    // balance of zero.
    auto fresh = s.store->newContext();
    return fresh->fetch<Account>({AccountWhere::idIs(a->id()), {}, {}}).at(0)->balance();
  }
};

TEST_F(EntryEditorTest, NewTransactionWithoutRememberedChoices) {
  const Uuid id = openNew();
  // A reference to the live state, not a copy: a later action would show through it.
  const EntryState& st = vm->entry();
  EXPECT_EQ(stored(id), nullptr) << "not in the store until saved";
  ASSERT_TRUE(vm->sheet().has_value());
  EXPECT_EQ(vm->sheet()->identity(), "entry:" + id.toString());

  EXPECT_EQ(st.type, EntryType::expense);
  // Equal to the instant because the clock is pinned.
  EXPECT_EQ(st.date, clock.now());
  EXPECT_EQ(st.account, bank->id());
  EXPECT_EQ(st.transferAccount, std::nullopt);
  EXPECT_EQ(st.currency, "USD");
  EXPECT_EQ(st.amount, "0");
  EXPECT_EQ(st.note, "");
  EXPECT_EQ(st.recurring, std::nullopt);
  // Both category slots are filled whatever the type is, each with the first of its kind, so
  // switching the type finds a choice ready.
  EXPECT_EQ(st.expenseCategory, groceries->id());
  EXPECT_EQ(st.incomeCategory, salary->id());
  EXPECT_TRUE(st.useAccounts);
  EXPECT_FALSE(st.isLoaded);
  EXPECT_EQ(ids(st.accounts), (std::vector<Uuid>{bank->id(), cash->id()}));  // active ones, by order
  EXPECT_EQ(ids(st.exCategories), (std::vector<Uuid>{groceries->id(), coffee->id()}));
  EXPECT_EQ(ids(st.inCategories), (std::vector<Uuid>{salary->id(), revenue->id()}));
}

TEST_F(EntryEditorTest, NewTransactionFromRememberedChoices) {
  s.prefs.setLastUsedAccount("Cash");
  s.prefs.setLastUsedExpenseCategory("Coffee");
  s.prefs.setLastUsedIncomeCategory("Revenue");
  s.prefs.setLastUsedCurrency("EUR");
  // A stored type is used once. The first openNew below consumes it, and the key is gone from the
  // preferences afterwards.
  s.prefs.setSelectedEntryType(EntryType::income);
  openNew();
  EXPECT_EQ(vm->entry().type, EntryType::income);
  EXPECT_EQ(vm->entry().account, cash->id());
  EXPECT_EQ(vm->entry().currency, "EUR");
  EXPECT_EQ(vm->entry().expenseCategory, coffee->id());
  EXPECT_EQ(vm->entry().incomeCategory, revenue->id());
  // Read once: the next new transaction falls back to the last used categories.
  EXPECT_FALSE(s.prefStore.object("selectedEntryType").has_value());

  // The account chosen on the balance screen wins, and brings its currency.
  s.prefs.setSelectedAccountId(bank->id().toString());
  // "Cash" and "EUR" are still remembered as last used, and the selected account overrides both.
  openNew();
  EXPECT_EQ(vm->entry().account, bank->id());
  EXPECT_EQ(vm->entry().currency, "USD");

  // A remembered name that no longer exists leaves the first in order.
  s.prefs.setSelectedAccountId(std::nullopt);
  s.prefs.setLastUsedExpenseCategory("Gone");
  // The currency exists but is not among the selected ones, so it is passed over. The account is
  // still the remembered Cash, whose euro is used in its place.
  s.prefs.setLastUsedCurrency("GBP");  // not selected
  openNew();
  EXPECT_EQ(vm->entry().expenseCategory, groceries->id());
  EXPECT_EQ(vm->entry().account, cash->id());
  EXPECT_EQ(vm->entry().currency, "EUR");  // the account's
}

TEST_F(EntryEditorTest, TypeOfANewTransaction) {
  struct Case {
    const char* name;
    std::function<void(AppPreferences&)> prefs;
    std::optional<EntryType> selectedType;
    std::optional<Uuid> preset;
    EntryType expected;
  };
  // The rows show what beats what: a type given by the caller beats the stored one, the stored one
  // beats the last used names, and a remembered expense category beats an income one. An
  // unreadable stored word is ignored, and a transfer falls back to expense when accounts are off.
  const std::vector<Case> cases = {
      {"nothing remembered", [](AppPreferences&) {}, {}, {}, EntryType::expense},
      {"last income category",
       [](AppPreferences& p) { p.setLastUsedIncomeCategory("Salary"); },
       {},
       {},
       EntryType::income},
      {"last transfer account",
       [](AppPreferences& p) { p.setLastUsedTransferAccount("Cash"); },
       {},
       {},
       EntryType::transfer},
      {"expense before income",
       [](AppPreferences& p) {
         p.setLastUsedIncomeCategory("Salary");
         p.setLastUsedExpenseCategory("Coffee");
       },
       {},
       {},
       EntryType::expense},
      {"stored type wins",
       [](AppPreferences& p) {
         p.setLastUsedExpenseCategory("Coffee");
         p.setSelectedEntryType(EntryType::transfer);
       },
       {},
       {},
       EntryType::transfer},
      {"unknown stored word",
       [](AppPreferences& p) { p.store().set("selectedEntryType", std::string("loan")); },
       {},
       {},
       EntryType::expense},
      {"given type wins",
       [](AppPreferences& p) { p.setSelectedEntryType(EntryType::transfer); },
       EntryType::income,
       {},
       EntryType::income},
      {"preset category", [](AppPreferences&) {}, {}, salary->id(), EntryType::income},
      {"preset of another type is dropped", [](AppPreferences&) {}, EntryType::expense, salary->id(),
       EntryType::expense},
      {"no transfer without accounts",
       [](AppPreferences& p) {
         p.setUseAccounts(false);
         p.setSelectedEntryType(EntryType::transfer);
       },
       {},
       {},
       EntryType::expense},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row set, and what opening an editor may have left, so that each row
    // starts from nothing. With useAccounts removed, accounts count as switched on, which the
    // transfer rows need.
    for (auto key : {"selectedEntryType", "lastUsedExpenseCategory", "lastUsedIncomeCategory",
                     "lastUsedTransferAccount", "useAccounts"})
      s.prefStore.remove(key);
    c.prefs(s.prefs);
    openNew(c.selectedType, c.preset);
    EXPECT_EQ(vm->entry().type, c.expected);
  }
}

TEST_F(EntryEditorTest, PresetCategoryFillsItsSlot) {
  openNew(std::nullopt, revenue->id());
  EXPECT_EQ(vm->entry().incomeCategory, revenue->id());
  EXPECT_EQ(vm->entry().expenseCategory, groceries->id());
  // The type given and the preset category disagree. The type wins, and the income slot returns to
  // its default, Salary.
  openNew(EntryType::expense, revenue->id());  // not an expense: no preset
  EXPECT_EQ(vm->entry().incomeCategory, salary->id());
}

TEST_F(EntryEditorTest, AccountsSwitchedOff) {
  s.prefs.setUseAccounts(false);
  // Both the stored type and the remembered accounts point to a transfer here, and all three have
  // to be ignored while accounts are off.
  s.prefs.setSelectedEntryType(EntryType::transfer);
  s.prefs.setLastUsedAccount("Cash");
  s.prefs.setLastUsedTransferAccount("Bank Account");
  openNew();
  EXPECT_EQ(vm->entry().type, EntryType::expense);
  EXPECT_FALSE(vm->entry().useAccounts);
  EXPECT_EQ(vm->entry().account, std::nullopt);
  EXPECT_EQ(vm->entry().transferAccount, std::nullopt);

  // Saved without account, and the last used account is forgotten.
  auto e = add(EntryType::expense, "10");
  EXPECT_EQ(e->account(), nullptr);
  EXPECT_FALSE(s.prefs.lastUsedAccount().has_value());
  EXPECT_DOUBLE_EQ(bank->balance(), 0);

  // A stored transaction keeps its account when saved with accounts off.
  s.prefs.setUseAccounts(true);
  auto kept = add(EntryType::expense, "10", {edit::ChooseAccount{cash->id()}});
  ASSERT_EQ(kept->account(), cash);
  s.prefs.setUseAccounts(false);
  openStored(*kept);
  EXPECT_FALSE(vm->entry().useAccounts);
  change({edit::Amount{"4"}});
  save(kept->id());
  EXPECT_EQ(kept->account(), cash);
  // The first save took 10 dollars, or 9 euros, from the account. The second takes that back and
  // books 4 * 0.9 = 3.6, even though accounts are switched off by then.
  EXPECT_DOUBLE_EQ(cash->balance(), -4 * 0.9);
  // Saving a stored transaction that has an account remembers it again, unlike the new one above,
  // which cleared the preference.
  EXPECT_EQ(s.prefs.lastUsedAccount(), "Cash");
  EXPECT_FALSE(s.prefs.useAccounts());
}

TEST_F(EntryEditorTest, BackDatedDateIsOfferedForFiveMinutes) {
  const Date yesterday = addDays(clock.now(), -1);
  add(EntryType::expense, "5", {edit::SetDate{yesterday}});
  EXPECT_EQ(s.prefs.lastUsedEntryDate(), yesterday);
  // The time of the save is kept next to the date, because the offer ends five minutes after the
  // save.
  EXPECT_EQ(s.prefs.lastUsedEntryDateTimestamp(), clock.now());

  // Moves the pinned clock. 4 minutes is inside the limit; the 2 further down make it 6 and put it
  // outside, where the date falls back to now.
  clock.clock().advance(4min);
  openNew();
  EXPECT_EQ(vm->entry().date, yesterday);

  clock.clock().advance(2min);  // 6 minutes after the save
  openNew();
  EXPECT_EQ(vm->entry().date, clock.now());

  // An entry dated today needs no offer, so saving it clears both the date and its timestamp.
  add(EntryType::expense, "5");  // dated today
  EXPECT_FALSE(s.prefs.lastUsedEntryDate().has_value());
  EXPECT_FALSE(s.prefs.lastUsedEntryDateTimestamp().has_value());
}

TEST_F(EntryEditorTest, TransferAccountDefaults) {
  s.prefs.setSelectedEntryType(EntryType::transfer);
  // A transfer cannot end where it starts, so this remembered name is skipped and the other active
  // account is taken.
  s.prefs.setLastUsedTransferAccount("Bank Account");  // the same as the default account
  openNew();
  EXPECT_EQ(vm->entry().account, bank->id());
  EXPECT_EQ(vm->entry().transferAccount, cash->id());

  s.prefs.setLastUsedAccount("Cash");
  openNew(EntryType::transfer);
  EXPECT_EQ(vm->entry().account, cash->id());
  EXPECT_EQ(vm->entry().transferAccount, bank->id());

  // Changed in memory without a save; the editor sees it because it reads the same context. With
  // Card inactive too, Bank is the only account left.
  cash->setIsActive(false);  // one active account left: nowhere to transfer to
  s.prefs.setLastUsedAccount(std::nullopt);
  openNew(EntryType::transfer);
  EXPECT_EQ(vm->entry().account, bank->id());
  EXPECT_EQ(vm->entry().transferAccount, std::nullopt);
}

TEST_F(EntryEditorTest, ExpenseAndIncomeMoveTheirAccountInItsCurrency) {
  auto coffeeInEuro = add(EntryType::expense, "9",
                          {edit::SetCurrency{"EUR"}, edit::ChooseCategory{EntryType::expense, coffee->id()},
                           edit::Note{"flat white"}, edit::Repeat{Recurring::monthly}});
  EXPECT_NE(coffeeInEuro->modelContext(), nullptr);
  // Rates are units per dollar, so 9 / 0.9 = 10 dollars leave the dollar account, while the entry
  // itself keeps its 9 euros.
  EXPECT_DOUBLE_EQ(bank->balance(), -10);  // 9 EUR at 0.9
  EXPECT_DOUBLE_EQ(savedBalance(bank), -10);
  EXPECT_EQ(coffeeInEuro->category(), coffee);
  EXPECT_EQ(coffeeInEuro->note(), "flat white");
  EXPECT_EQ(coffeeInEuro->recurring(), "monthly");
  EXPECT_EQ(s.prefs.lastUsedExpenseCategory(), "Coffee");
  EXPECT_EQ(s.prefs.lastUsedCurrency(), "EUR");
  EXPECT_EQ(s.prefs.lastUsedAccount(), "Bank Account");
  EXPECT_EQ(s.prefs.selectedEntryType(), EntryType::expense);

  // Reopened as stored: its own values, no defaults for the other slot.
  openStored(*coffeeInEuro);
  EXPECT_EQ(vm->entry().amount, "9");
  EXPECT_EQ(vm->entry().currency, "EUR");
  EXPECT_EQ(vm->entry().expenseCategory, coffee->id());
  // The other slot stays empty for a stored transaction. Defaults are for new ones, and a category
  // filled in here would look like part of the record.
  EXPECT_EQ(vm->entry().incomeCategory, std::nullopt);
  EXPECT_EQ(vm->entry().recurring, Recurring::monthly);
  EXPECT_EQ(vm->entry().note, "flat white");

  // Moved to the euro account as an income in dollars: the old effect is taken back first.
  change({edit::ChooseAccount{cash->id()}, edit::ChooseCategory{EntryType::income, salary->id()},
          edit::SetCurrency{"USD"}, edit::Amount{"20"}, edit::Note{""}});
  save(coffeeInEuro->id());
  // The 10 dollars come back to the bank and 20 * 0.9 = 18 euros go to the cash account. Applying
  // the new values without first undoing the old ones would leave the bank at -10.
  EXPECT_DOUBLE_EQ(bank->balance(), 0);
  EXPECT_DOUBLE_EQ(cash->balance(), 18);
  // Clearing the text stores no note at all, not an empty one.
  EXPECT_EQ(coffeeInEuro->note(), std::nullopt);
  EXPECT_EQ(s.prefs.lastUsedIncomeCategory(), "Salary");
}

TEST_F(EntryEditorTest, AmountTextIsReadWithEitherMark) {
  struct Case {
    const char* typed;
    double saved;
  };
  // Both marks are read whatever the locale is, and a trailing mark with no digits after it is
  // accepted, so "0." saves as 0.
  for (const Case& c : {Case{"12,5", 12.5}, Case{"12.5", 12.5}, Case{"0.", 0}}) {
    auto e = add(EntryType::expense, c.typed);
    EXPECT_DOUBLE_EQ(e->amount(), c.saved) << c.typed;
  }
  openNew();
  EXPECT_NE(vm->send(action::EditEntry{edit::Amount{"abc"}}).refused, std::nullopt) << "no keypad types that";
  // Stays in force to the end of the test. Under it the stored 12.5 must be shown again with the
  // locale's comma.
  LocaleScope scope("de_DE", "UTC");
  auto e = add(EntryType::expense, "12,5");
  EXPECT_DOUBLE_EQ(e->amount(), 12.5);
  openStored(*e);
  EXPECT_EQ(vm->entry().amount, "12,5");
}

// These initializers run before SetUp, so the transfer is made and saved while the base fixture's
// records are inserted but not yet saved on their own. The source has to be declared first, since
// the destination is read from it.
class EntryEditorTransferTest : public EntryEditorTest {
 protected:
  // 100 dollars from the bank to the cash account, which holds 90 euros of it.
  Entry* source =
      add(EntryType::transfer, "100",
          {edit::ChooseAccount{bank->id()}, edit::ChooseTransferAccount{cash->id()}, edit::SetCurrency{"USD"}});
  Entry* destination = source->inverseEntry();
};

TEST_F(EntryEditorTransferTest, NewTransferSavesBothLegs) {
  ASSERT_NE(destination, nullptr);
  // The legs point at each other through different links: the source finds its destination with
  // inverseEntry(), and the destination finds its source with entry().
  EXPECT_EQ(destination->entry(), source);
  EXPECT_EQ(source->account(), bank);
  EXPECT_DOUBLE_EQ(source->amount(), 100);
  EXPECT_EQ(source->currency(), usd);
  EXPECT_EQ(destination->account(), cash);
  EXPECT_EQ(destination->currency(), eur);
  EXPECT_DOUBLE_EQ(destination->amount(), 90);
  EXPECT_EQ(destination->date(), source->date());
  EXPECT_EQ(source->category(), nullptr);
  EXPECT_DOUBLE_EQ(savedBalance(bank), -100);
  EXPECT_DOUBLE_EQ(savedBalance(cash), 90);
  EXPECT_EQ(s.prefs.lastUsedTransferAccount(), "Cash");
  EXPECT_EQ(s.prefs.selectedEntryType(), EntryType::transfer);
}

TEST_F(EntryEditorTransferTest, EitherLegOpensSourceThenDestination) {
  // The accounts are always shown as source and destination, whichever leg is opened, but the
  // amount and currency are those of the opened leg: 90 EUR here and 100 USD below.
  openStored(*destination);
  EXPECT_EQ(vm->entry().type, EntryType::transfer);
  EXPECT_EQ(vm->entry().account, bank->id());
  EXPECT_EQ(vm->entry().transferAccount, cash->id());
  EXPECT_EQ(vm->entry().currency, "EUR");
  EXPECT_EQ(vm->entry().amount, "90");

  openStored(*source);
  EXPECT_EQ(vm->entry().account, bank->id());
  EXPECT_EQ(vm->entry().transferAccount, cash->id());
  EXPECT_EQ(vm->entry().currency, "USD");
  EXPECT_EQ(vm->entry().amount, "100");
}

TEST_F(EntryEditorTransferTest, ChangedAmountOnTheDestinationLegUpdatesBothLegs) {
  auto opened = openStored(*destination);
  change({edit::Amount{"45"}});
  save(opened);
  // The typed amount belongs to the opened leg and is in its currency. The source follows by
  // conversion, 45 / 0.9 = 50, and both balances move to match.
  EXPECT_DOUBLE_EQ(destination->amount(), 45);
  EXPECT_EQ(destination->account(), cash);
  EXPECT_DOUBLE_EQ(source->amount(), 50);  // 45 EUR in dollars
  EXPECT_EQ(source->account(), bank);
  EXPECT_DOUBLE_EQ(savedBalance(bank), -50);
  EXPECT_DOUBLE_EQ(savedBalance(cash), 45);
}

TEST_F(EntryEditorTransferTest, ChangedDestinationOnTheSourceLeg) {
  // Inserted without a save of its own; the editor offers it because it reads the same context.
  auto pounds = account("Savings", 3, gbp, true);
  openStored(*source);
  // The new date is worked out from the loaded state, so the transaction has to be opened first.
  change({edit::ChooseTransferAccount{pounds->id()}, edit::SetDate{addDays(vm->entry().date, -2)},
          edit::Note{"rainy day"}});
  save(source->id());
  EXPECT_EQ(destination->account(), pounds);
  EXPECT_EQ(destination->currency(), gbp);
  // 100 * 0.8 = 80. The leg is the same record as before, now with another account, currency and
  // amount, and the 90 euros are taken back from the cash account.
  EXPECT_DOUBLE_EQ(destination->amount(), 80);
  EXPECT_EQ(destination->date(), source->date());
  EXPECT_EQ(destination->note(), "rainy day");
  EXPECT_DOUBLE_EQ(bank->balance(), -100);
  EXPECT_DOUBLE_EQ(cash->balance(), 0);
  EXPECT_DOUBLE_EQ(pounds->balance(), 80);
}

TEST_F(EntryEditorTransferTest, TransferToExpenseAndBack) {
  // Copied now because the save below deletes this leg, after which the pointer must not be used.
  const Uuid destinationId = destination->id();
  openStored(*source);
  // Choosing a category of a type also turns the transaction into that type. No separate edit for
  // the type is sent.
  change({edit::ChooseCategory{EntryType::expense, groceries->id()}});
  save(source->id());
  EXPECT_EQ(stored(destinationId), nullptr);
  EXPECT_EQ(source->inverseEntry(), nullptr);
  EXPECT_EQ(source->category(), groceries);
  // Unchanged, because the same 100 dollars now leave as an expense. The 90 euros on the other
  // account are taken back.
  EXPECT_DOUBLE_EQ(savedBalance(bank), -100);
  EXPECT_DOUBLE_EQ(savedBalance(cash), 0);  // restored
  {
    auto fresh = s.store->newContext();
    EXPECT_EQ(fresh->fetchCount<Entry>(), 1u);
  }

  openStored(*source);
  // Choosing a destination turns the expense back into a transfer: the save drops the category and
  // makes a new second leg, so the old leg's id and pointer are of no use here.
  change({edit::ChooseTransferAccount{cash->id()}});
  save(source->id());
  ASSERT_NE(source->inverseEntry(), nullptr);
  EXPECT_EQ(source->category(), nullptr);
  EXPECT_EQ(source->inverseEntry()->account(), cash);
  EXPECT_DOUBLE_EQ(savedBalance(bank), -100);
  EXPECT_DOUBLE_EQ(savedBalance(cash), 90);
}

TEST_F(EntryEditorTransferTest, DeleteRemovesBothLegsAndRestoresBalances) {
  // DeleteEntry carries no id; it acts on the transaction named by the dialog that was opened
  // before it. An unknown id gives an error and deletes nothing, as the transfer is still there
  // for the next step.
  vm->send(action::ShowEntryDialog{Uuid::random()});
  vm->send(action::DeleteEntry{});
  EXPECT_EQ(vm->lastChange().error, "This transaction no longer exists.");

  // Started from the destination leg on purpose: deleting either half has to remove the other and
  // undo both balances.
  vm->send(action::ShowEntryDialog{destination->id()});
  vm->send(action::DeleteEntry{});
  EXPECT_FALSE(vm->showDeleteConfirmation());
  EXPECT_FALSE(vm->entryToDelete().has_value());
  auto fresh = s.store->newContext();
  EXPECT_EQ(fresh->fetchCount<Entry>(), 0u);
  EXPECT_DOUBLE_EQ(savedBalance(bank), 0);
  EXPECT_DOUBLE_EQ(savedBalance(cash), 0);
}

TEST_F(EntryEditorTest, UntouchedConvertedAmountIsNotRounded) {
  // The converted leg holds more fraction digits than the keypad's text: changing only the
  // note must not round it, nor move the source leg's amount.
  gbp->setRate(0.123456);
  auto pounds = account("Savings", 3, gbp, true);
  auto e = add(EntryType::transfer, "10",
               {edit::ChooseAccount{bank->id()}, edit::ChooseTransferAccount{pounds->id()}, edit::SetCurrency{"USD"}});
  Entry* leg = e->inverseEntry();
  const double converted = leg->amount();
  // 10 * 0.123456. The editor shows this as "1.23", and reading that text back on save would lose
  // 0.00456.
  EXPECT_DOUBLE_EQ(converted, 1.23456);
  auto opened = openStored(*leg);
  EXPECT_EQ(vm->entry().amount, "1.23");
  change({edit::Note{"pocket money"}});
  save(opened);
  // Compared exactly, since an untouched amount must be kept bit for bit. The source and the
  // balances below get a tolerance because they pass through a conversion back to dollars.
  EXPECT_EQ(leg->amount(), converted);
  EXPECT_NEAR(e->amount(), 10, 1e-9);
  EXPECT_NEAR(bank->balance(), -10, 1e-9);
  EXPECT_NEAR(pounds->balance(), converted, 1e-12);

  // A typed change is taken as typed.
  openStored(*leg);
  // The text now differs from the one that was loaded, so its value is stored. The id in opened is
  // still this leg's.
  change({edit::Amount{"1.5"}});
  save(opened);
  EXPECT_DOUBLE_EQ(leg->amount(), 1.5);
}

TEST_F(EntryEditorTest, TransferLegWithoutAccountKeepsItsBalancesOnSave) {
  // A transfer whose destination leg lost its account (as older versions could leave it):
  // opening and saving it must not turn it into a transfer within the source account. The
  // save is refused until a destination is chosen.
  auto e = add(EntryType::transfer, "30",
               {edit::ChooseAccount{bank->id()}, edit::ChooseTransferAccount{cash->id()}, edit::SetCurrency{"USD"}});
  ASSERT_NE(e->inverseEntry(), nullptr);
  // Set directly on the record, past the editor. The balance is reset by hand too, to take back
  // the 30 * 0.9 = 27 euros that the transfer had added.
  e->inverseEntry()->setAccount(nullptr);
  cash->setBalance(0);
  s.ctx.save();
  EXPECT_DOUBLE_EQ(bank->balance(), -30);

  openStored(*e);
  EXPECT_EQ(vm->entry().account, bank->id());
  EXPECT_EQ(vm->entry().transferAccount, std::nullopt);
  change({edit::Note{"lent"}});
  // The refusal comes before anything is written, so the note typed just above does not reach the
  // record either.
  EXPECT_FALSE(save(e->id()));
  EXPECT_EQ(e->inverseEntry()->account(), nullptr);
  EXPECT_EQ(e->note(), std::nullopt);
  EXPECT_DOUBLE_EQ(savedBalance(bank), -30);

  // The refused save left the editor open with its state, so choosing a destination is enough to
  // try again.
  change({edit::ChooseTransferAccount{cash->id()}});
  EXPECT_TRUE(save(e->id()));
  EXPECT_EQ(e->inverseEntry()->account(), cash);
  EXPECT_DOUBLE_EQ(savedBalance(bank), -30);
  // The 27 euros arrive once, and the bank stays at -30: the source's old effect is taken back and
  // applied again in the same save.
  EXPECT_DOUBLE_EQ(savedBalance(cash), 27);
}

// States no control of the entry screen leads to, saved straight through the editor: the save
// refuses each of them on its own.
TEST_F(EntryEditorTest, StateErrorsNameWhatTheSaveRefuses) {
  const struct {
    const char* name;
    std::function<void(EntryState&)> edit;
    const char* refusal;  // nullptr: the state saves
  } cases[] = {
      {"transfer", [](EntryState&) {}, nullptr},
      {"no source", [](EntryState& st) { st.account.reset(); }, "needs a source account"},
      {"no destination", [](EntryState& st) { st.transferAccount.reset(); }, "needs a destination account"},
      {"one account", [&](EntryState& st) { st.transferAccount = bank->id(); }, "two different accounts"},
      {"repeating", [](EntryState& st) { st.recurring = Recurring::monthly; }, "does not repeat"},
      {"repeating expense",
       [](EntryState& st) {
         st.type = EntryType::expense;
         // The same repetition that is refused for a transfer is accepted once the type is
         // expense.
         st.recurring = Recurring::monthly;
         st.transferAccount.reset();
       },
       nullptr},
      {"bad note", [](EntryState& st) { st.note = "caf\xE9"; }, "not valid UTF-8"},
      {"long note", [](EntryState& st) { st.note = std::string(1001, 'a'); }, "at most 1000 characters"},
      {"year 0", [](EntryState& st) { st.date = *localDate(0, 1, 1); }, "1900 to 2200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid id = openNew(EntryType::transfer);
    change({edit::ChooseAccount{bank->id()}, edit::ChooseTransferAccount{cash->id()}, edit::Amount{"5"}});
    // A copy, so that the case's edit does not touch the view model's own state.
    EntryState state = vm->entry();
    c.edit(state);
    // The check is run alone as well as inside the save. The two must give the same text, or the
    // screen and the save would explain the refusal differently.
    const InputError error = entryStateError(state);
    // Counted anew for each row, since the rows that save successfully add entries.
    const std::size_t before = s.ctx.fetchCount<Entry>();
    // Drops what earlier rows logged, so that the count of one line below belongs to this row's
    // save.
    log.lines.clear();
    const ChangeResult saved = saveEntryState(s.ctx, s.prefs, ContentSheet::EntryCase{id, true}, state);
    if (!c.refusal) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_TRUE(saved);
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.refusal), std::string::npos) << *error;
    EXPECT_EQ(saved.error, error);
    EXPECT_EQ(s.ctx.fetchCount<Entry>(), before);
    // A refused save must leave no half-made record pending, or the next row's save would write
    // it.
    EXPECT_FALSE(s.ctx.hasChanges());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Failed saving entry: " + *error);
  }
}

TEST_F(EntryEditorTest, EditsNameRecordsTheEditorOffers) {
  openNew(EntryType::expense);
  EXPECT_NE(vm->send(action::EditEntry{edit::ChooseAccount{card->id()}}).refused, std::nullopt) << "inactive";
  EXPECT_NE(vm->send(action::EditEntry{edit::ChooseAccount{Uuid::random()}}).refused, std::nullopt);
  EXPECT_NE(vm->send(action::EditEntry{edit::ChooseCategory{EntryType::expense, salary->id()}}).refused, std::nullopt)
      << "income";
  EXPECT_NE(vm->send(action::EditEntry{edit::SetDate{*localDate(1800, 1, 1)}}).refused, std::nullopt);
  EXPECT_EQ(vm->entry().account, bank->id()) << "a refused edit changes nothing";

  // A record deleted after the editor offered it: the save says so and writes nothing.
  change({edit::ChooseCategory{EntryType::expense, coffee->id()}, edit::Amount{"3"}});
  // Taken from the open sheet, as the id returned by openNew was not kept. std::get throws if
  // another kind of sheet is showing.
  const Uuid id = std::get<ContentSheet::EntryCase>(vm->sheet()->value).id;
  // The editor still holds this category's id as its choice, so the save has to look the record up
  // again and not rely on what was offered at loading.
  s.ctx.remove(coffee);
  s.ctx.save();
  EXPECT_FALSE(save(id));
  EXPECT_EQ(vm->lastChange().error, "The chosen category no longer exists.");
  EXPECT_EQ(stored(id), nullptr);
  EXPECT_DOUBLE_EQ(savedBalance(bank), 0);
}

TEST_F(EntryEditorTest, KeypadKeysGoThroughTheEditor) {
  openNew();
  // The last key is accepted without a refusal, since change() checks for one, but it adds
  // nothing: the amount already has two fraction digits.
  for (NumKey key : {NumKey::one, NumKey::two, NumKey::separator, NumKey::five, NumKey::zero, NumKey::seven})
    change({edit::PressKey{key}});
  EXPECT_EQ(vm->entry().amount, "12.50");  // a third fraction digit is not taken
  change({edit::PressKey{NumKey::delete_}});
  EXPECT_EQ(vm->entry().amount, "12.5");
}

TEST_F(EntryEditorTest, ExpenseTurnedIntoATransferToItsOwnAccountIsRefused) {
  // The destination picker swaps: choosing the expense's own account as destination leaves the
  // source empty.
  auto e = add(EntryType::expense, "10", {edit::ChooseAccount{cash->id()}});
  const double before = savedBalance(cash);
  // Remembered to show that a refused save also leaves the preferences alone.
  const auto type = s.prefs.selectedEntryType();
  openStored(*e);
  change({edit::ChooseTransferAccount{cash->id()}});
  // The account cannot be on both sides. It moves to the destination, and because an expense had
  // no destination to swap back, the source is left empty.
  EXPECT_EQ(vm->entry().account, std::nullopt);
  EXPECT_EQ(entryStateError(vm->entry()), "a transfer needs a source account");
  EXPECT_FALSE(save(e->id()));
  EXPECT_EQ(e->category(), groceries);
  EXPECT_EQ(e->inverseEntry(), nullptr);
  EXPECT_EQ(e->account(), cash);
  EXPECT_DOUBLE_EQ(savedBalance(cash), before);
  EXPECT_EQ(s.prefs.selectedEntryType(), type);
}

TEST_F(EntryEditorTest, SavingATransactionDeletedMeanwhileChangesNothing) {
  auto e = add(EntryType::expense, "10");
  auto opened = openStored(*e);
  const Uuid id = e->id();
  change({edit::Amount{"25"}});
  // Deletes the transaction while its editor stays open with an unsaved change.
  vm->send(action::ShowEntryDialog{id});
  vm->send(action::DeleteEntry{});
  EXPECT_DOUBLE_EQ(bank->balance(), 0);
  // The deletion has already given the 10 back. A save that went on would undo the old effect a
  // second time or book the 25 for a record that is gone.
  EXPECT_FALSE(save(opened));
  EXPECT_DOUBLE_EQ(savedBalance(bank), 0);
  EXPECT_EQ(stored(id), nullptr);
}

TEST_F(EntryEditorTest, UnreadableStoreLeavesTheStateAndLogs) {
  openNew();
  // A copy, to be compared after the failed load; a reference would be compared with itself.
  EntryState before = vm->entry();
  // Drops the table through a connection of its own, so the view model learns of it only when it
  // next reads the accounts.
  SqlConnection(s.store->path().string(), false).exec("DROP TABLE Account");
  // The load must report failure without filling part of the state: what was loaded before stays
  // complete, and one line goes to the log.
  EXPECT_FALSE(vm->send(action::LoadEntry{}).done);
  EXPECT_EQ(vm->entry(), before);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("Failed loading entry: ", 0), 0u) << log.lines[0];
}

}  // namespace
}  // namespace brellow
