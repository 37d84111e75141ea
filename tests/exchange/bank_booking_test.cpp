/*
 * Checks how bank transactions become import entries for one account: which currency and category
 * a row gets, and which rows stay unread or count as duplicates. The fixture fills a store with
 * currencies, an account and categories. Its helpers form a chain: csv() or transaction() supplies
 * input, book() turns it into findings, and save() stores the entries and merges them into ctx.
 * Tests of a repeated import call save() between two bookings, so that the second has stored
 * entries to compare with.
 */
#include "exchange/bank_booking.h"

#include <gtest/gtest.h>

#include "bank_fixtures.h"
#include "exchange/bank_csv.h"
#include "exchange/import_view_model.h"
#include "exchange_fixture.h"
#include "platform/calendar.h"

namespace brellow {
namespace {

class BankBookingTest : public test::ExchangeTest {
 protected:
  void SetUp() override {
    usd = addCurrency("USD", 1);
    usd->setIsSelected(true);
    usd->setIsCurrent(true);
    eur = addCurrency("EUR", 0.5);
    eur->setIsSelected(true);
    addCurrency("GBP", 0.8);  // known, not selected
    checking = addAccount("Checking", usd, 1000);
    // Goes in ahead of the other expense categories: the tests below expect Groceries for an
    // expense that no rule places, so an expense category added before it could change their
    // results.
    addCategory("Groceries", "expense");
    food = addCategory("Food", "expense");
    travel = addCategory("Travel", "expense");
    salary = addCategory("Salary", "income");
    addCategory("Food", "income");  // the same name of the other kind
    // save() hands the store, not ctx, to saveLists(), so the account and categories must be
    // stored before booked entries refer to them.
    ctx.save();
  }

  // Reads with no choices, so the layout is wholly detected, and then drops it. The check is an
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::vector<BankTransaction> csv(const std::string& name) {
    BankCsvLayout layout;
    BankRead read = readBankCsv(decodeBankText(test::bankFile(name)), {}, layout);
    EXPECT_EQ(read.problem, "");
    return read.transactions;
  }
  BankBooking book(const std::vector<BankTransaction>& t, std::vector<CategoryRule> rules = {}) {
    return bookBankTransactions(t, {.accountKey = checking->storeKey(), .rules = std::move(rules)}, ctx);
  }
  // A failed ASSERT leaves only this helper, before the merge; the calling test runs on.
  void save(const BankBooking& b) {
    ASSERT_EQ(ImportViewModel::saveLists(*store, {}, {}, b.findings.entries), std::nullopt);
    ctx.mergeSavedChanges();
  }
  // Line and day are fixed, so two of these differ only in amount, note and bank id, the values
  // the duplicate tests vary.
  BankTransaction transaction(double amount, std::string note, std::optional<std::string> bankId = std::nullopt) {
    BankTransaction t;
    t.line = 2;
    t.day = startOfDay(day(2025, 3, 1));
    t.amount = amount;
    t.note = std::move(note);
    t.bankId = std::move(bankId);
    return t;
  }

  Currency* usd = nullptr;
  Currency* eur = nullptr;
  Account* checking = nullptr;
  Category* food = nullptr;
  Category* travel = nullptr;
  Category* salary = nullptr;
};

TEST_F(BankBookingTest, SignsCurrenciesAndCategoriesFromTheFileRulesOrTheKindsFirst) {
  const std::vector<CategoryRule> rules{{"shoes", food->id(), "Food"}, {"refund", salary->id(), "Salary"}};
  const BankBooking b = book(csv("signed-currency.csv"), rules);
  // An ASSERT, because the loop below indexes four entries and would read past the end of a
  // shorter list.
  ASSERT_EQ(b.findings.entries.size(), 4u);
  ASSERT_EQ(b.unread.size(), 1u);
  EXPECT_EQ(unreadRowText(b.unread[0], "", '.'), "line 6: the currency GBP is not one of the selected currencies");
  EXPECT_TRUE(b.findings.accounts.empty());
  EXPECT_TRUE(b.findings.categories.empty());

  const struct {
    std::string type, currency, category;
    double amount;
    CategorySource source;
  } expected[] = {
      {"expense", "USD", "Food", 4.5, CategorySource::file},
      {"expense", "EUR", "Travel", 120, CategorySource::file},
      // "Refund Shoes", an income: the first rule's category is an expense one, the second rule's fits.
      {"income", "USD", "Salary", 25, CategorySource::rule},
      {"income", "USD", "Salary", 3000, CategorySource::file},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const ImportedEntry& e = b.findings.entries[i];
    EXPECT_EQ(e.type, expected[i].type) << i;
    EXPECT_EQ(e.currencyCode, expected[i].currency) << i;
    EXPECT_EQ(e.destinationName, expected[i].category) << i;
    EXPECT_EQ(e.amount, expected[i].amount) << i;
    EXPECT_EQ(e.sourceName, "Checking") << i;
    // Entry and preview share an index here because no row is a duplicate; a duplicate has a
    // preview row but no entry.
    EXPECT_EQ(b.preview[i].source, expected[i].source) << i;
  }
  EXPECT_EQ(b.findings.entries[0].categoryKey, food->storeKey());  // the expense Food, not the income one
  // The preview keeps the bank's sign, while the entry holds 4.5 and tells the direction by its
  // type.
  EXPECT_EQ(b.preview[0].amount, -4.5);
  EXPECT_EQ(b.preview.size(), 4u);
}

TEST_F(BankBookingTest, RulesInOrderThenTheDefault) {
  // Matching ignores case and outer blanks, and the first fitting rule wins: "  REWE " takes "Rewe
  // Markt 12" before the closer "rewe markt" is reached. The empty rule must match nothing, or it
  // would put "Gone shop" and the empty note under Food. The random id belongs to no category, so
  // its rule is passed over.
  const std::vector<CategoryRule> rules{{"  REWE ", travel->id(), "Travel"},
                                        {"rewe markt", food->id(), "Food"},
                                        {"", food->id(), "Food"},
                                        {"gone", Uuid::random(), "Old"}};
  const BankBooking b =
      book({transaction(-5, "Rewe Markt 12"), transaction(-6, "Gone shop"), transaction(-7, "")}, rules);
  ASSERT_EQ(b.findings.entries.size(), 3u);
  EXPECT_EQ(b.findings.entries[0].destinationName, "Travel");
  EXPECT_EQ(b.preview[0].source, CategorySource::rule);
  // The rule is reported as the user wrote it, blanks included.
  EXPECT_EQ(b.preview[0].rule, "  REWE ");
  EXPECT_EQ(b.findings.entries[1].destinationName, "Groceries");  // the rule's category is gone
  EXPECT_EQ(b.preview[1].source, CategorySource::kindDefault);
  EXPECT_EQ(b.findings.entries[2].destinationName, "Groceries");
  // Only the REWE row counts; a rule whose category is gone does not.
  EXPECT_EQ(b.byRule, 1u);
}

TEST_F(BankBookingTest, SavedOnTheAccountAndASecondImportAddsNothing) {
  const auto transactions = csv("us-debit-credit.csv");
  const BankBooking first = book(transactions);
  ASSERT_EQ(first.findings.entries.size(), 5u);
  save(first);
  // Out 23.40 + 60 + 1050, in 1500 + 0.37.
  EXPECT_NEAR(checking->balance(), 1000 - 1133.40 + 1500.37, 1e-9);
  const auto stored = entries();
  ASSERT_EQ(stored.size(), 5u);
  for (const Entry* e : stored) {
    EXPECT_EQ(e->account(), checking);
    EXPECT_EQ(e->currency(), usd);
    ASSERT_NE(e->category(), nullptr);
  }

  // The same transactions, now with their entries in ctx: each is counted and marked in the
  // preview, and none becomes an entry.
  const BankBooking again = book(transactions);
  EXPECT_TRUE(again.findings.entries.empty());
  EXPECT_EQ(again.duplicates, 5u);
  EXPECT_TRUE(again.preview.front().duplicate);
}

TEST_F(BankBookingTest, BankIdsTellTwoAlikeApartAndFindTheSameAgain) {
  // Two coffees of one price on one day: the bank's ids say they are two.
  const std::vector<BankTransaction> statement{transaction(-3.5, "Corner Cafe", "A1"),
                                               transaction(-3.5, "Corner Cafe", "A2")};
  const BankBooking first = book(statement);
  ASSERT_EQ(first.findings.entries.size(), 2u);
  save(first);
  std::vector<std::string> ids;
  // An id lost in saving becomes "" and fails the comparison below. The ids are sorted first, so
  // the order of entries() does not matter.
  for (const Entry* e : entries()) ids.push_back(e->bankId().value_or(""));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"A1", "A2"}));

  // Again, and with a third of the same kind and another id: only that one is new.
  const BankBooking again = book({statement[0], statement[1], transaction(-3.5, "Corner Cafe", "A3")});
  ASSERT_EQ(again.findings.entries.size(), 1u);
  EXPECT_EQ(again.findings.entries[0].bankId, "A3");
  EXPECT_EQ(again.duplicates, 2u);

  // Without ids, two alike rows of a CSV file are one, as in any import.
  EXPECT_EQ(book({transaction(-9, "Kiosk"), transaction(-9, "kiosk ")}).findings.entries.size(), 1u);
}

TEST_F(BankBookingTest, ATransactionTypedInByHandIsFoundByAccountDayAmountAndNote) {
  // Typed in with another category and no bank id: the same account, day, amount and note.
  addEntry(12, day(2025, 3, 1, 18), checking, travel, usd, "Bakery");
  ctx.save();
  // The stored entry is from 18:00 and the transactions from the start of the day, so only the day
  // can count. "bakery" matches despite its case and its id X1, as the stored entry has no id to
  // contradict it. One stored entry accounts for both matching rows. "Baker" stays new because the
  // whole note is compared, not its beginning.
  const BankBooking b = book({transaction(-12, "bakery", "X1"), transaction(-12, "Bakery"), transaction(-12, "Baker")});
  ASSERT_EQ(b.findings.entries.size(), 1u);
  EXPECT_EQ(b.findings.entries[0].note, "Baker");
  EXPECT_EQ(b.duplicates, 2u);

  // On another account it is another transaction.
  Account* other = addAccount("Savings", usd);
  ctx.save();
  // Calls the booking directly, since book() is tied to the checking account.
  const BankBooking elsewhere =
      bookBankTransactions({transaction(-12, "Bakery")}, {.accountKey = other->storeKey()}, ctx);
  EXPECT_EQ(elsewhere.findings.entries.size(), 1u);
}

}  // namespace
}  // namespace brellow
