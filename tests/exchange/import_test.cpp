/*
 * Feeds small CSV texts to the import and checks what it offers to add, what it skips and what
 * reaches the store. Text first becomes the model's lists of new accounts, new categories and
 * entries, with path telling whether the file or the error screen shows. Saving is a second step
 * that writes those lists and moves account balances. Reading works from the store as last saved,
 * so tests save their starting records before they read. Later tests set import against export in
 * both directions, make the store refuse a save, and run the two steps on other threads.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "exchange/csv_format.h"
#include "exchange/export_manager.h"
#include "exchange/import_view_model.h"
#include "exchange_fixture.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "support/captured_log.h"

namespace brellow {
namespace {

// One file line from its ten fields, quoted as the export quotes them.
std::string row(std::initializer_list<std::string_view> fields) {
  // A flag decides about the comma, not whether the line is still empty: a row may start with an
  // empty field, as the test with an empty date does, and its first comma must not be lost.
  std::string line;
  bool first = true;
  for (auto f : fields) {
    if (!first) line += ',';
    first = false;
    appendCsvField(line, f);
  }
  return line;
}

// The newline goes before each row, so the text ends without one. ImportedTextExportsTheSame
// compares such a text with the export character by character and depends on this.
std::string file(std::initializer_list<std::string> rows) {
  std::string text(kCsvHeader);
  for (const auto& r : rows) text += "\n" + r;
  return text;
}

// Adds reading and saving helpers to the shared exchange fixture. The helpers work on the
// fixture's ctx, so a record must have been saved there before a read can match it.
class ImportTest : public test::ExchangeTest {
 protected:
  // Only reads: the result holds what a save would add, and the store is left alone. It returns
  // the model for error screens too, and inProgress must be back to false in that case as well.
  ImportViewModel read(const std::string& text) {
    ImportViewModel model;
    model.parseCSV(text, ctx);
    EXPECT_FALSE(model.inProgress);
    return model;
  }
  // Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions need a function returning
  // void. A failed read is therefore reported and the save still attempted.
  ImportViewModel readAndSave(const std::string& text) {
    ImportViewModel model = read(text);
    EXPECT_EQ(model.path, std::vector{ImportViewModel::Path::file}) << model.failure;
    EXPECT_TRUE(model.saveImported(ctx)) << model.failure;
    EXPECT_TRUE(model.isSaved);
    EXPECT_FALSE(model.inProgress);
    return model;
  }
  // The order is accounts, entries, categories, and every braced triple in these tests relies on
  // it: {1, 2, 0} would mean one new account, two entries and no new category.
  static std::vector<std::size_t> counts(const ImportViewModel& m) {
    return {m.importedAccounts.size(), m.importedEntries.size(), m.importedCategories.size()};
  }
};

TEST_F(ImportTest, HeaderMustHaveTenColumns) {
  // Nine and eleven columns, one either side of the ten required.
  for (const char* header : {"A,B,C,D,E,F,G,H,I", "A,B,C,D,E,F,G,H,I,J,K"}) {
    ImportViewModel m = read(std::string(header) + "\n2025/03/01,,,,,,1,,expense,");
    EXPECT_EQ(m.path, std::vector{ImportViewModel::Path::error}) << header;
    EXPECT_NE(m.failure, "");
  }
  // Ten columns under unknown names pass the column check, so the file screen shows, but the row
  // yields nothing. Reaching that screen does not mean there is something to save, which is why
  // canSave is asked separately.
  ImportViewModel wrongNames = read("A,B,C,D,E,F,G,H,I,J\n2025/03/01,💳,Bank,🛒,Food,,1,USD,expense,");
  EXPECT_EQ(wrongNames.path, std::vector{ImportViewModel::Path::file});
  EXPECT_EQ(counts(wrongNames), (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_FALSE(wrongNames.canSave());
}

TEST_F(ImportTest, UnreadableTextShowsTheErrorScreen) {
  // The first text opens a quote that is never closed. The second literal is split in two because
  // a hex escape swallows every hex digit after it, and the D that follows would count as one.
  for (const char* text : {"Date,\"Source Icon\n2025",
                           "\xFF\xFE"
                           "D\0a\0"}) {
    ImportViewModel m = read(text);
    EXPECT_EQ(m.path, std::vector{ImportViewModel::Path::error});
  }
}

TEST_F(ImportTest, EmptyFileDoesNothing) {
  // A byte order mark alone counts as empty. The path stays empty in both cases, so neither the
  // file screen nor the error screen appears.
  for (const char* text : {"", "\xEF\xBB\xBF"}) {
    ImportViewModel m = read(text);
    EXPECT_TRUE(m.path.empty());
    EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 0, 0}));
  }
  EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(ImportTest, TransferWithNewAccountsCreatesBothLegsAndMovesBalances) {
  Currency* usd = addCurrency("USD", 1);
  Currency* eur = addCurrency("EUR", 0.5);
  addAccount("Existing", usd, 10);
  ctx.save();
  // The receiving account exists in euros; the paying one is new and takes the row's currency.
  Account* euros = addAccount("Euro Savings", eur, 0);
  // Without this save the reading would miss Euro Savings and list it as a new account.
  ctx.save();

  readAndSave(
      file({row({"2025/03/01", "🏦", "New Bank", "🐷", "Euro Savings", "move", "100", "USD", "transfer", "Monthly"}),
            row({"2025/03/02", "🏦", "New Bank", "💶", "Cash Box", "", "20", "USD", "transfer", ""})}));

  Account* bank = account("New Bank");
  Account* cash = account("Cash Box");
  ASSERT_TRUE(bank && cash);
  EXPECT_EQ(bank->icon(), "🏦");
  EXPECT_EQ(bank->currency(), usd);
  // The two stored accounts come first, so the new ones take 2 and 3 in the order the rows name
  // them.
  EXPECT_EQ(bank->order(), 2);
  EXPECT_EQ(cash->icon(), "💶");
  EXPECT_EQ(cash->currency(), usd);
  EXPECT_EQ(cash->order(), 3);
  EXPECT_TRUE(bank->isActive());
  // New Bank pays 100 and 20, hence -120. Cash Box receives 20 in the same currency, while Euro
  // Savings receives 100 USD at a rate of 0.5 to 1, which makes 50 EUR.
  EXPECT_DOUBLE_EQ(bank->balance(), -120);
  EXPECT_DOUBLE_EQ(cash->balance(), 20);
  EXPECT_DOUBLE_EQ(euros->balance(), 50);

  auto all = entries();
  // Two transfers, each stored as a paying and a receiving entry.
  ASSERT_EQ(all.size(), 4u);
  // The amount singles out the paying entry of the first transfer: its other leg holds 50 after
  // conversion, and both legs of the second hold 20.
  Entry* source = nullptr;
  for (Entry* e : all)
    if (e->inverseEntry() && e->amount() == 100) source = e;
  ASSERT_TRUE(source);
  Entry* leg = source->inverseEntry();
  EXPECT_EQ(leg->entry(), source);
  EXPECT_EQ(source->account(), bank);
  EXPECT_EQ(source->amount(), 100);
  EXPECT_EQ(source->currency(), usd);
  EXPECT_FALSE(source->recurring());  // a transfer never repeats
  EXPECT_EQ(source->note(), "move");
  EXPECT_EQ(leg->account(), euros);
  EXPECT_EQ(leg->currency(), eur);
  EXPECT_DOUBLE_EQ(leg->amount(), 50);
  EXPECT_EQ(leg->date(), source->date());
  EXPECT_EQ(leg->note(), "move");
  EXPECT_EQ(source->date(), day(2025, 3, 1, 0));
}

// Covers both places a duplicate can be found: among earlier rows of the same file, and among the
// entries already saved.
TEST_F(ImportTest, IdenticalRowsImportOnce) {
  const std::string r = row({"2025/03/01", "", "", "🛒", "Food", "Milk", "2.5", "", "expense", ""});
  // Case and surrounding spaces do not make a row different, nor another way to write the amount.
  const std::string variant = row({"2025/03/01", "", "", "🛒", "Food", " MILK\n", "2.50", "", "expense", ""});
  ImportViewModel m = readAndSave(file({r, r, variant}));
  // The three rows leave one entry and one new category. No account is listed because the rows
  // name none.
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 1, 1}));
  EXPECT_EQ(entries().size(), 1u);
  // The same file again finds everything in the store.
  EXPECT_EQ(counts(read(file({r}))), (std::vector<std::size_t>{0, 0, 0}));
}

// Each of the other rows changes one value of the base: date, amount, note, currency, source,
// destination, type or repetition. Each must take part in the duplicate check, or a genuine second
// transaction would be lost.
TEST_F(ImportTest, RowsThatDifferInOneValueAreKept) {
  const std::string base = row({"2025/03/01", "", "Bank", "", "Food", "n", "1", "USD", "expense", "Weekly"});
  const std::string others[] = {
      row({"2025/03/02", "", "Bank", "", "Food", "n", "1", "USD", "expense", "Weekly"}),
      row({"2025/03/01", "", "Bank", "", "Food", "n", "1.5", "USD", "expense", "Weekly"}),
      row({"2025/03/01", "", "Bank", "", "Food", "m", "1", "USD", "expense", "Weekly"}),
      row({"2025/03/01", "", "Bank", "", "Food", "n", "1", "EUR", "expense", "Weekly"}),
      row({"2025/03/01", "", "Cash", "", "Food", "n", "1", "USD", "expense", "Weekly"}),
      row({"2025/03/01", "", "Bank", "", "Fun", "n", "1", "USD", "expense", "Weekly"}),
      row({"2025/03/01", "", "Bank", "", "Food", "n", "1", "USD", "income", "Weekly"}),
      row({"2025/03/01", "", "Bank", "", "Food", "n", "1", "USD", "expense", "Monthly"}),
  };
  // If the comparison left out the changed value, the second row would pass for a duplicate and
  // the count would be 1.
  for (const auto& other : others) EXPECT_EQ(read(file({base, other})).importedEntries.size(), 2u) << other;
}

// Text that is no plain number is tried by the rules of the current locale: "1.234,5" fails the
// first way and gives 1234.5 in de_DE. Text that fits neither way, such as "abc", counts as 0 and
// the row is kept.
TEST_F(ImportTest, AmountsReadThePlainWayThenTheLocaleWay) {
  const struct {
    const char* locale;
    const char* text;
    double amount;
  } cases[] = {
      {"de_DE", "12,50", 12.5},  {"de_DE", "abc", 0},    {"en_US", "12.5", 12.5},        {"en_US", " 7 ", 7},
      {"en_US", "1e-05", 1e-05}, {"en_US", "-3", -3},    {"en_US", "$1,234.50", 1234.5}, {"de_DE", "1.234,5", 1234.5},
      {"en_US", "+4", 4},        {"en_US", "1e-400", 0},
  };
  for (const auto& c : cases) {
    // The locale has to be in place before the read, since the amount is interpreted there and not
    // at saving.
    LocaleScope scope(c.locale, "UTC");
    ImportViewModel m = read(file({row({"2025/03/01", "", "", "", "", "", c.text, "", "expense", ""})}));
    ASSERT_EQ(m.importedEntries.size(), 1u) << c.text;
    // Compared exactly, not within a tolerance, so the parsed value must be the very double the
    // literal gives. 1e-400 is too small for a double and must come out as 0.
    EXPECT_EQ(m.importedEntries[0].amount, c.amount) << c.locale << " " << c.text;
  }
}

TEST_F(ImportTest, RowsWithoutADayOrAFiniteAmountAreSkipped) {
  // An empty date, other orders and separators, a day that does not exist and a plain word: none
  // may be guessed at or moved to a nearby day. The empty Type is not the cause of the skip, as it
  // reads as expense.
  for (const char* date : {"", "2025-03-01", "01/03/2025", "2025/02/30", "someday"})
    EXPECT_EQ(read(file({row({date, "", "", "", "", "", "1", "", "", ""})})).importedEntries.size(), 0u) << date;
  // 1e400 overflows a double and is dropped like a written infinity, whereas the underflowing
  // 1e-400 in the test above is kept as 0.
  for (const char* amount : {"inf", "-Infinity", "nan", "1e400"})
    EXPECT_EQ(read(file({row({"2025/03/01", "", "", "", "", "", amount, "", "", ""})})).importedEntries.size(), 0u)
        << amount;
}

TEST_F(ImportTest, DatesAreTheStartOfTheLocalDay) {
  // Tokyo is nine hours ahead of UTC, so its 1 March starts at 15:00 UTC on 28 February. A date
  // taken as midnight UTC would fail here.
  LocaleScope tokyo("ja_JP", "Asia/Tokyo");
  ImportViewModel m = read(file({row({"2025/03/01", "", "", "", "", "", "1", "", "", ""})}));
  ASSERT_EQ(m.importedEntries.size(), 1u);
  EXPECT_EQ(m.importedEntries[0].date, *localDate(2025, 3, 1));
  // An empty Type falls back to expense instead of causing a skip.
  EXPECT_EQ(m.importedEntries[0].type, "expense");
}

// Only whole words for a known repetition are stored, in lower case. Other wording gives no
// repetition but keeps the row, and a transfer drops the repetition even when the word is valid.
TEST_F(ImportTest, RecurringWords) {
  const struct {
    const char* text;
    const char* type;
    std::optional<std::string> stored;
  } cases[] = {
      {"Monthly", "expense", "monthly"},
      {"WEEKLY", "income", "weekly"},
      {"yearly", "expense", "yearly"},
      {"Every month", "expense", std::nullopt},
      {"Monthly-Expired", "expense", std::nullopt},
      {"Monthly", "transfer", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case gets a store of its own, so the entries fetched below come from that case's
    // single row. The store is declared after the folder and is therefore destroyed first, while
    // its file still exists.
    test::TempDir other;
    auto otherStore = openStore(other / "store.sqlite");
    ImportViewModel m;
    m.parseCSV(file({row({"2025/03/01", "", "A", "", "B", "", "1", "", c.type, c.text})}), otherStore->mainContext());
    ASSERT_TRUE(m.saveImported(otherStore->mainContext()));
    auto saved = fetchEntriesNewestFirst(otherStore->mainContext());
    ASSERT_FALSE(saved.empty());
    // A transfer saves two entries with the same date, so either may come last. From the receiving
    // leg, entry() leads to the paying one; for an expense or income it is null and the entry
    // itself is used.
    Entry* main = saved.back()->entry() ? saved.back()->entry() : saved.back();
    EXPECT_EQ(main->recurring(), c.stored) << c.text << " " << c.type;
  }
}

TEST_F(ImportTest, CategoriesAreFoundByNameWhateverTheirType) {
  Category* food = addCategory("Food", "expense");
  addCategory("Salary", "income");
  Account* bank = addAccount("Bank", nullptr, 100);
  ctx.save();
  // Each row's Type contradicts the stored category it names: income on an expense category, then
  // expense on an income one. The name wins and no second category is made.
  ImportViewModel m = readAndSave(file({row({"2025/03/01", "", "Bank", "", "Food", "refund", "30", "", "income", ""}),
                                        row({"2025/03/02", "", "Bank", "", "Salary", "", "5", "", "expense", ""})}));
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 2, 0}));
  auto all = entries();
  ASSERT_EQ(all.size(), 2u);
  // The list runs from newest to oldest, so index 1 is the row of 1 March.
  EXPECT_EQ(all[1]->category(), food);
  EXPECT_EQ(all[0]->category(), category("Salary"));
  // The balance follows the category each entry ends up in, not the row's Type.
  EXPECT_DOUBLE_EQ(bank->balance(), 100 - 30 + 5);
}

// A new record goes one past the highest order in use, not to the number of records. Counting
// would give Pizza 2 and Wallet 1, both below orders already taken.
TEST_F(ImportTest, NewCategoriesAndAccountsGoPastGapsInTheNumbers) {
  addCategory("Food", "expense");
  addCategory("Rent", "expense")->setOrder(7);  // as after deleting those between
  addAccount("Bank")->setOrder(4);
  ctx.save();
  readAndSave(file({row({"2025/03/01", "", "Wallet", "", "Pizza", "", "1", "", "expense", ""})}));
  EXPECT_EQ(category("Pizza")->order(), 8);
  EXPECT_EQ(account("Wallet")->order(), 5);
}

// Categories are numbered separately for each type, accounts in one sequence. With two expense
// categories stored, Pizza and Taxi get 2 and 3; with one income category, Bonus and Gift get 1
// and 2. The category of type "gift" shifts neither sequence.
TEST_F(ImportTest, NewCategoriesAndAccountsTakeTheNextOrders) {
  addCategory("Food", "expense");
  addCategory("Rent", "expense");
  addCategory("Salary", "income");
  addCategory("Unusual", "gift");
  addAccount("Bank");
  ctx.save();
  ImportViewModel m = readAndSave(file({
      row({"2025/03/01", "🅰️", "Acc A", "🍕", "Pizza", "", "1", "", "expense", ""}),
      row({"2025/03/02", "", "", "🎁", "Bonus", "", "1", "", "income", ""}),
      row({"2025/03/03", "", "", "🎈", "Gift", "", "1", "", "Income", ""}),
      row({"2025/03/04", "🅱️", "Acc B", "🚕", "Taxi", "", "1", "", "expense", ""}),
      row({"2025/03/05", "", "", "🍕", "Pizza", "", "2", "", "expense", ""}),
  }));
  // Five entries but four categories, because the second Pizza row reuses the category the first
  // one introduces.
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{2, 5, 4}));
  const struct {
    const char* name;
    const char* type;
    std::int64_t order;
  } expected[] = {{"Pizza", "expense", 2}, {"Bonus", "income", 1}, {"Gift", "income", 2}, {"Taxi", "expense", 3}};
  for (const auto& e : expected) {
    Category* c = category(e.name);
    ASSERT_TRUE(c) << e.name;
    // Gift came with the Type "Income", and the category must store the lower case form, or it
    // would fall outside the income numbering.
    EXPECT_EQ(c->type(), e.type);
    EXPECT_EQ(c->order(), e.order) << e.name;
    EXPECT_EQ(c->color(), "grey");
    EXPECT_FALSE(c->budget());
  }
  EXPECT_EQ(category("Pizza")->icon(), "🍕");
  EXPECT_EQ(account("Acc A")->order(), 1);
  EXPECT_EQ(account("Acc B")->order(), 2);
  EXPECT_EQ(account("Acc A")->icon(), "🅰️");
  EXPECT_EQ(category("Pizza")->entries().size(), 2u);
  EXPECT_EQ(category("Gift")->entries().size(), 1u);
}

TEST_F(ImportTest, TypeIsReadWhateverItsCaseAndTheBlanksAround) {
  Category* food = addCategory("Food", "expense");
  Account* bank = addAccount("Bank", nullptr, 100);
  ctx.save();
  ImportViewModel m = readAndSave(file({row({"2025/03/01", "", "Bank", "", "Food", "", "10", "", "Expense", ""}),
                                        row({"2025/03/02", "", "Bank", "", "Food", "", "5", "", " expense", ""}),
                                        row({"2025/03/03", "", "Bank", "", "Tips", "", "2", "", "INCOME ", ""}),
                                        row({"2025/03/04", "", "Bank", "", "Cash", "", "1", "", "Transfer", ""})}));
  // Tips is the new category and Cash the new account, because the destination of a transfer names
  // an account. If "Transfer" were not recognised, Cash would not be listed there.
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{1, 4, 1}));
  EXPECT_EQ(food->entries().size(), 2u);
  ASSERT_TRUE(category("Tips"));
  EXPECT_EQ(category("Tips")->type(), "income");
  ASSERT_TRUE(account("Cash"));
  EXPECT_DOUBLE_EQ(account("Cash")->balance(), 1);
  EXPECT_DOUBLE_EQ(bank->balance(), 100 - 10 - 5 + 2 - 1);
  // The same rows again are duplicates, whatever their spelling.
  EXPECT_EQ(counts(read(file({row({"2025/03/01", "", "Bank", "", "Food", "", "10", "", "EXPENSE", ""})}))),
            (std::vector<std::size_t>{0, 0, 0}));
}

// The Type must match as a whole word: "expenses" is refused, not read as expense. A blank Type is
// no unknown type, so the third row stays.
TEST_F(ImportTest, OtherTypesAreSkippedCountedAndLogged) {
  addCategory("Food", "expense");
  ctx.save();
  test::CapturedLog log;
  ImportViewModel m = read(file({row({"2025/03/01", "", "Bank", "", "Food", "", "10", "", "gift", ""}),
                                 row({"2025/03/02", "", "Bank", "", "Party", "", "5", "", "expenses", ""}),
                                 row({"2025/03/03", "", "", "", "", "", "1", "", "", ""})}));
  // The skipped rows leave no trace in the lists: neither Bank nor Party is offered, though both
  // are new names.
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 1, 0}));
  EXPECT_EQ(m.skippedRows, (SkippedRows{.unknownType = 2}));
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"Import: 2 rows skipped: 2 with a Type other than expense, income or transfer"});
}

TEST_F(ImportTest, DatesOutsideTheAcceptedYearsAreSkipped) {
  constexpr auto outOfRange = &SkippedRows::dateOutOfRange;
  const struct {
    const char* date;
    // A pointer to the counter that should go up, so the loop can check the right one with .* and
    // treat null as a kept row.
    std::size_t SkippedRows::*reason;  // none when the row is kept
  } cases[] = {
      {"1900/01/01", nullptr},     {"2200/12/31", nullptr},
      {"2025/03/01", nullptr},     {"1899/12/31", outOfRange},
      {"2201/01/01", outOfRange},  {"0001/01/01", outOfRange},
      {"20260/01/01", outOfRange}, {"0000/01/01", &SkippedRows::unreadableDate},
  };
  // Both end years, 1900 and 2200, are accepted. A five-digit year can be read and is out of
  // range, while year 0 is no date at all and goes to the other counter.
  for (const auto& c : cases) {
    ImportViewModel m = read(file({row({c.date, "", "", "", "", "", "1", "", "", ""})}));
    EXPECT_EQ(m.importedEntries.size(), c.reason ? 0u : 1u) << c.date;
    // The total is checked as well as the single counter, so a row cannot be counted under two
    // reasons.
    EXPECT_EQ(m.skippedRows.total(), c.reason ? 1u : 0u) << c.date;
    if (c.reason) {
      EXPECT_EQ(m.skippedRows.*c.reason, 1u) << c.date;
    }
  }
}

TEST_F(ImportTest, YearOneExportedAndImportedAgainIsSkippedNotDoubled) {
  Entry* ancient = addEntry(1, day(2025, 3, 1), nullptr, nullptr, nullptr, "typo");
  // A stored entry can carry a date that the import refuses, so what the export writes is not
  // always readable again.
  ancient->setDate(*localDate(1, 1, 1, 12));
  ctx.save();
  ImportViewModel m = read(ExportManager::csvText(entries()));
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 0, 0}));
  // The row is left out because of its year, not because it matched the stored entry; a duplicate
  // would not be counted here.
  EXPECT_EQ(m.skippedRows.total(), 1u);
}

TEST_F(ImportTest, IconsAreOneEmojiOrTheDefault) {
  // The defaults are taken from freshly created records, so the test holds whatever icon they
  // start with.
  const std::string defaultIcon = Account::create()->icon();
  // Two letters, two emoji, an empty field and a formula all lead to the default; one emoji with
  // spaces around it is trimmed and kept. The last row is a transfer, so its destination icon
  // belongs to an account.
  readAndSave(file({row({"2025/03/01", "ab", "Plain", "🍕🍕", "Two", "", "1", "", "expense", ""}),
                    row({"2025/03/02", " 🏦 ", "Spaced", "", "None", "", "1", "", "income", ""}),
                    row({"2025/03/03", "", "Empty", "=1", "Formula", "", "1", "", "transfer", ""})}));
  EXPECT_EQ(account("Plain")->icon(), defaultIcon);
  EXPECT_EQ(category("Two")->icon(), Category::create()->icon());
  EXPECT_EQ(account("Spaced")->icon(), "🏦");
  EXPECT_EQ(category("None")->icon(), Category::create()->icon());
  EXPECT_EQ(account("Empty")->icon(), defaultIcon);
  EXPECT_EQ(account("Formula")->icon(), defaultIcon);
}

TEST_F(ImportTest, RowsThatWouldCreateTooLongANameAreSkipped) {
  // 200 characters is the longest name a row may create, and 201 is the first refused.
  const std::string longest(200, 'n');
  const std::string tooLong(201, 'n');
  addAccount(tooLong + "-stored");  // named before the limit existed: still found
  ctx.save();
  ImportViewModel m = read(file({
      row({"2025/03/01", "", tooLong, "", "Food", "", "1", "", "expense", ""}),
      row({"2025/03/02", "", "Bank", "", tooLong, "", "1", "", "income", ""}),
      row({"2025/03/03", "", "Bank", "", tooLong, "", "1", "", "transfer", ""}),
      row({"2025/03/04", "", longest, "", longest, "", "1", "", "expense", ""}),
      row({"2025/03/05", "", tooLong + "-stored", "", "", "", "1", "", "expense", ""}),
  }));
  // The three refused rows would each create the long name in a different role: source account,
  // category, and receiving account of a transfer. The last row has an even longer name but only
  // refers to a stored account, so nothing is created and it passes.
  EXPECT_EQ(m.skippedRows, (SkippedRows{.longName = 3}));
  ASSERT_EQ(m.importedEntries.size(), 2u);
  EXPECT_EQ(m.importedEntries[1].sourceName, tooLong + "-stored");
  // Bank is absent because the rows naming it were skipped for their other name.
  ASSERT_EQ(m.importedAccounts.size(), 1u);
  EXPECT_EQ(m.importedAccounts[0].name, longest);
  ASSERT_EQ(m.importedCategories.size(), 1u);
  EXPECT_EQ(m.importedCategories[0].name, longest);
}

TEST_F(ImportTest, MinusZeroIsStoredAsZero) {
  readAndSave(file({row({"2025/03/01", "", "", "", "", "", "-0", "", "expense", ""})}));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0]->amount(), 0);
  // Minus zero equals zero in a comparison, so only the sign bit can tell them apart. The new
  // context reads the value from the store, not the object ctx already holds.
  EXPECT_FALSE(std::signbit(store->newContext()->fetch<Entry>()[0]->amount()));
}

TEST_F(ImportTest, EmptySourceNameGivesATransactionWithoutAccount) {
  // The source icon is filled in, but an icon without a name creates no account.
  ImportViewModel m = readAndSave(file({row({"2025/03/01", "💳", "", "", "", "", "4", "", "expense", ""})}));
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 1, 0}));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0]->account(), nullptr);
  EXPECT_EQ(ctx.fetchCount<Account>(), 0u);
}

TEST_F(ImportTest, AccountsOfDuplicateRowsAreStillListed) {
  // Names of accounts are matched exactly, transactions without regard to case.
  ImportViewModel m = read(file({row({"2025/03/01", "", "bank", "", "", "", "5", "", "expense", ""}),
                                 row({"2025/03/01", "", "Bank", "", "", "", "5", "", "expense", ""})}));
  // The second row is dropped as an entry, yet its account is listed, so the account list cannot
  // be derived from the entries that were kept.
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(m.importedAccounts[1].name, "Bank");
}

TEST_F(ImportTest, ReadingSeesTheStoreAsSaved) {
  Account* bank = addAccount("Bank");
  addEntry(5, day(2025, 3, 1), bank, nullptr, nullptr);
  ctx.save();
  bank->setName("Renamed in memory only");  // the reading sees the store as saved
  // Had the reading used the renamed object, "Bank" would be unknown, and the row would bring one
  // new account and one entry.
  ImportViewModel m = read(file({row({"2025/03/01", "", "Bank", "", "", "", "5", "", "expense", ""})}));
  EXPECT_EQ(counts(m), (std::vector<std::size_t>{0, 0, 0}));
}

// The same kind of row with commas after a byte order mark, with semicolons, and with tabs and
// CRLF line ends. In the semicolon text the commas in the note and amount need no quotes, and the
// line end closing the tab text must not add a row.
TEST_F(ImportTest, SeparatorsAndByteOrderMark) {
  const std::string rows[] = {
      "\xEF\xBB\xBF" + file({row({"2025/03/01", "", "Bank", "", "Food", "x", "1", "", "expense", ""})}),
      "Date;Source Icon;Source Name;Destination Icon;Destination Name;Note;Amount;Currency;Type;Recurring\n"
      "2025/03/01;;Bank;;Food;a, b;12,5;;expense;",
      "Date\tSource Icon\tSource Name\tDestination Icon\tDestination Name\tNote\tAmount\tCurrency\tType\tRecurring\r\n"
      "2025/03/01\t\tBank\t\tFood\t\"tab\there\"\t1\t\texpense\t\r\n",
  };
  for (const auto& text : rows) {
    ImportViewModel m = read(text);
    ASSERT_EQ(m.path, std::vector{ImportViewModel::Path::file}) << m.failure;
    EXPECT_EQ(counts(m), (std::vector<std::size_t>{1, 1, 1}));
  }
  EXPECT_EQ(read(rows[1]).importedEntries[0].note, "a, b");
  EXPECT_EQ(read(rows[2]).importedEntries[0].note, "tab\there");
}

TEST_F(ImportTest, ExportThenImportAddsNothing) {
  Currency* usd = addCurrency("USD", 1);
  Currency* eur = addCurrency("EUR", 0.9);
  Account* bank = addAccount("Bank", usd, 1000, "🏦");
  Account* savings = addAccount("Savings", eur, 0, "🐷");
  Category* food = addCategory("Food", "expense", "🍔");
  Category* salary = addCategory("Salary", "income", "💼");
  // Comma, quotes and both kinds of line break in one note: if export or import altered any of
  // them, the note would differ and the entry would return as new.
  addEntry(12.34, day(2025, 3, 1), bank, food, usd, "comma, \"quote\"\nLF and\r\nCRLF", "weekly");
  addEntry(2500, day(2025, 3, 2), bank, salary, usd, "  spaced  ");
  addEntry(0.1, day(2025, 3, 3), savings, food, eur);
  addEntry(1e-05, day(2025, 3, 3), nullptr, nullptr, nullptr);
  addEntry(40, day(2025, 3, 3), bank, nullptr, usd, "its category was deleted")->setType("income");
  addEntry(3, day(2025, 3, 3), nullptr, food, usd, std::nullopt, "monthly-expired");
  addTransfer(100, day(2025, 3, 4), bank, savings, usd, "save");
  Entry* repeating = addTransfer(7, day(2025, 3, 5), bank, savings, usd);
  repeating->setRecurring("monthly");
  ctx.save();
  // Kept to show at the end that reading, unlike saving, moves no balance.
  const double bankBalance = bank->balance();

  const std::string exported = ExportManager::csvText(entries());
  ImportViewModel m = read(exported);
  // Only the repeating transfer and the expired repetition come back: the store holds no
  // repetition for a transfer, and the marked word reads as none.
  ASSERT_EQ(m.importedEntries.size(), 2u);
  // Entries follow the order of the export, newest first: the transfer of 5 March before the entry
  // of 3 March.
  EXPECT_EQ(m.importedEntries[0].amount, 7);
  EXPECT_EQ(m.importedEntries[0].type, "transfer");
  EXPECT_EQ(m.importedEntries[1].amount, 3);
  EXPECT_TRUE(m.importedAccounts.empty());
  EXPECT_TRUE(m.importedCategories.empty());

  // Without those two the file adds nothing, and exporting again gives the same text.
  repeating->setRecurring(std::nullopt);
  for (Entry* e : entries())
    if (e->recurring() == "monthly-expired") e->setRecurring("monthly");
  ctx.save();
  const std::string again = ExportManager::csvText(entries());
  ImportViewModel none = read(again);
  EXPECT_EQ(counts(none), (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_FALSE(none.canSave());
  // The same text after the read shows that the entries were left as they were.
  EXPECT_EQ(ExportManager::csvText(entries()), again);
  EXPECT_EQ(bank->balance(), bankBalance);
}

// The reverse of the test above. The text must already look as the export would write it: newest
// row first, amounts such as "100.0" and "1e-05", repetitions capitalised. The transfer becomes
// two entries in the store and has to come out as one row again.
TEST_F(ImportTest, ImportedTextExportsTheSame) {
  const std::string text = file({
      row({"2025/03/05", "🏦", "Bank", "🍔", "Food", "comma, \"quote\"\nLF and\r\nCRLF", "12.34", "USD", "expense",
           "Weekly"}),
      row({"2025/03/04", "🏦", "Bank", "🐷", "Savings", " spaced ", "100.0", "USD", "transfer", ""}),
      row({"2025/03/03", "", "", "", "", "", "1e-05", "", "expense", ""}),
      row({"2025/03/02", "🏦", "Bank", "💼", "Salary", "", "2500.0", "USD", "income", "Monthly"}),
      row({"2025/03/01", "🏦", "Bank", "", "", "no category", "30.0", "USD", "income", ""}),
  });
  addCurrency("USD", 1);
  ctx.save();
  readAndSave(text);
  EXPECT_EQ(ExportManager::csvText(entries()), text);
}

TEST_F(ImportTest, FailedSaveLeavesNothingBehind) {
  Currency* usd = addCurrency("USD", 1);
  Account* bank = addAccount("Bank", usd, 50);
  ctx.save();
  // The store refuses new transactions.
  sqlite3* db = nullptr;
  // A second connection to the same file plants a trigger that aborts each insert into Entry, so
  // the save fails inside the database while the model and its lists are in order.
  ASSERT_EQ(sqlite3_open((dir / "store.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON Entry BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  ImportViewModel m = read(file({row({"2025/03/01", "", "Bank", "", "Food", "", "20", "USD", "expense", ""}),
                                 row({"2025/03/01", "", "New", "", "Bank", "", "5", "USD", "transfer", ""})}));
  ASSERT_EQ(counts(m), (std::vector<std::size_t>{1, 2, 1}));
  std::vector<std::string> lines;
  setLogSink([&](const std::string& line) { lines.push_back(line); });
  EXPECT_FALSE(m.saveImported(ctx));
  // The sink holds a reference to the local lines, so it must be removed before the test ends.
  setLogSink({});
  EXPECT_FALSE(m.inProgress);
  EXPECT_FALSE(m.isSaved);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Failed saving imported data: ")) << lines[0];
  EXPECT_NE(lines[0].find("disk full"), std::string::npos) << lines[0];

  ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // A later save of the context writes nothing of the import.
  ctx.save();
  // Checked through a new context, which shows what was really stored. The one account is Bank:
  // the new account and category must be undone along with the refused entries.
  auto fresh = store->newContext();
  EXPECT_EQ(fresh->fetchCount<Entry>(), 0u);
  EXPECT_EQ(fresh->fetchCount<Category>(), 0u);
  EXPECT_EQ(fresh->fetchCount<Account>(), 1u);
  EXPECT_EQ(bank->balance(), 50);
  // Trying again works.
  EXPECT_TRUE(m.saveImported(ctx));
  // The lists survive the failed save, so the second attempt needs no new reading. Bank pays 20
  // and receives 5 from the transfer, giving 35.
  EXPECT_EQ(bank->balance(), 50 - 20 + 5);
  // One expense and the two legs of the transfer.
  EXPECT_EQ(store->newContext()->fetchCount<Entry>(), 3u);
}

TEST_F(ImportTest, CallerContextFollowsTheBalancesItHoldsUnsaved) {
  Account* bank = addAccount("Bank", nullptr, 50);
  ctx.save();
  bank->setBalance(60);  // an unsaved change of the caller's own
  readAndSave(file({row({"2025/03/01", "", "Bank", "", "Food", "", "20", "", "expense", ""})}));
  // The import's change is applied to the value the caller holds: 60 - 20 = 40. The store goes
  // from its own 50 to 30, so the caller's unsaved 10 is neither lost nor written on its behalf.
  EXPECT_EQ(bank->balance(), 40);
  EXPECT_EQ(store->newContext()->fetch<Account>()[0]->balance(), 30);
}

}  // namespace
}  // namespace brellow

namespace brellow {
namespace {

TEST(ImportTemplate, WrittenToAFolderOrFileAndFailureLogged) {
  test::TempDir dir;
  ImportViewModel model;
  auto written = model.shareTemplate(dir.path());
  ASSERT_TRUE(written);
  // Given a folder, the template picks its own file name inside it.
  EXPECT_EQ(*written, dir / "brellow-template.csv");
  // Binary mode keeps the line ends as they were written.
  std::ifstream in(*written, std::ios::binary);
  // The extra parentheses around the first iterator matter: without them the line would declare a
  // function named text.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with(kCsvHeader));

  // The template reads as a file of its own kind, with rows to import.
  auto store = openStore(dir / "store.sqlite");
  model.parseCSV(text, store->mainContext());
  EXPECT_EQ(model.path, std::vector{ImportViewModel::Path::file});
  EXPECT_FALSE(model.importedEntries.empty());

  std::vector<std::string> lines;
  setLogSink([&](const std::string& line) { lines.push_back(line); });
  // Missing parent folders are not created, so this path cannot be written. The failure shows as
  // an empty result and one log line.
  EXPECT_FALSE(model.shareTemplate(dir / "no" / "such" / "t.csv"));
  setLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("CSV Export: error saving. ")) << lines[0];
}

// Uses the import in its four parts: readFile and saveLists take the store and run on a worker,
// while applyRead and finishSave update the model and the caller's context on the calling thread.
// They must run in the order read, apply, save, finish.
TEST_F(ImportTest, ReadAndSaveCanRunOnAnotherThread) {
  Account* bank = addAccount("Bank", nullptr, 50);
  ctx.save();
  const std::string text = file({row({"2025/03/01", "", "Bank", "", "Food", "", "20", "", "expense", ""}),
                                 row({"2025/03/02", "", "Cash", "", "Food", "", "7", "", "income", ""})});
  ImportViewModel m;
  ImportViewModel::Read found;
  std::thread([&] { found = ImportViewModel::readFile(text, *store); }).join();
  // Reading alone leaves the model untouched; only applyRead fills it.
  EXPECT_TRUE(m.path.empty());
  m.applyRead(std::move(found));
  ASSERT_EQ(m.path, std::vector{ImportViewModel::Path::file});
  ASSERT_EQ(counts(m), (std::vector<std::size_t>{1, 2, 1}));

  // No value means success, so the variable starts with a text. If the worker never assigned it,
  // the check below would fail instead of passing by accident.
  std::optional<std::string> failure = "not run";
  std::thread([&] {
    failure = ImportViewModel::saveLists(*store, m.importedAccounts, m.importedCategories, m.importedEntries);
  }).join();
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(store->newContext()->fetchCount<Entry>(), 2u);
  // The entries are already in the store, but the model reports a save only after finishSave,
  // which also brings the caller's Bank from 50 to 30.
  EXPECT_FALSE(m.isSaved);
  EXPECT_TRUE(m.finishSave(ctx, failure));
  EXPECT_TRUE(m.isSaved);
  EXPECT_EQ(bank->balance(), 30);

  ImportViewModel rejected;
  // A rejected file raises nothing on the reading side: the error travels in the result and
  // appears once it is applied.
  rejected.applyRead(ImportViewModel::readFile("Date,Amount\n2025/03/01,4", *store));
  EXPECT_EQ(rejected.path, std::vector{ImportViewModel::Path::error});
  EXPECT_NE(rejected.failure, "");
}

}  // namespace
}  // namespace brellow
