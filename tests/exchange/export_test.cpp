/*
 * Checks the CSV that ExportManager writes: order, columns, quoting, optional formula prefixes,
 * replaced bytes, local days and file names. The text can come from entry records through csvText,
 * or from the stored rows through writeCSV and contextCsvText, and both routes must give the same
 * bytes. exportCSV adds the file handling, taking a folder or a file path and returning nothing on
 * failure. Some results are fed back to the import to show that it can read them. Tests that read
 * through the store or a new context call ctx.save() first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "exchange/csv_format.h"
#include "exchange/csv_reader.h"
#include "exchange/export_manager.h"
#include "exchange/import_view_model.h"
#include "exchange_fixture.h"
#include "platform/locale.h"
#include "platform/log.h"

namespace brellow {
namespace {

// Binary mode keeps "\r\n" as written on every platform, so the comparison is byte for byte. A
// file that cannot be opened reads as an empty string.
std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using ExportTest = test::ExchangeTest;

TEST_F(ExportTest, EmptyStoreGivesTheHeaderOnly) {
  // No line break follows the header: each row brings its own in front, so the text never ends in
  // one.
  EXPECT_EQ(ExportManager::csvText(entries()), std::string(kCsvHeader));
}

TEST_F(ExportTest, OneLinePerTransactionNewestFirst) {
  Currency* usd = addCurrency("USD", 1);
  Currency* eur = addCurrency("EUR", 0.5);
  Account* bank = addAccount("Bank", usd, 0, "🏦");
  Account* savings = addAccount("Savings", eur, 0, "🐷");
  Category* food = addCategory("Food", "expense", "🍔");
  Category* salary = addCategory("Salary", "income", "💼");
  // The entries are added out of date order on purpose, so the expected order can only come from
  // sorting.
  addEntry(40, day(2025, 3, 10), bank, food, usd, "lunch", "monthly");
  addEntry(1234.5, day(2025, 3, 14), bank, salary, usd);
  // A transfer is stored as two linked legs but gives a single line, with the destination's icon
  // and name in the category columns.
  addTransfer(100, day(2025, 3, 12), bank, savings, usd, "to savings");
  // Without an account, category or currency those cells stay empty, and the type falls back to
  // expense.
  addEntry(7.25, day(2025, 3, 11), nullptr, nullptr, nullptr);
  addEntry(3, day(2025, 3, 9), bank, food, usd, std::nullopt, "weekly-expired");
  ctx.save();

  EXPECT_EQ(ExportManager::csvText(entries()), std::string(kCsvHeader) +
                                                   "\n2025/03/14,🏦,Bank,💼,Salary,,1234.5,USD,income,"
                                                   "\n2025/03/12,🏦,Bank,🐷,Savings,to savings,100.0,USD,transfer,"
                                                   "\n2025/03/11,,,,,,7.25,,expense,"
                                                   "\n2025/03/10,🏦,Bank,🍔,Food,lunch,40.0,USD,expense,Monthly"
                                                   "\n2025/03/09,🏦,Bank,🍔,Food,,3.0,USD,expense,Weekly-Expired");
}

TEST_F(ExportTest, TransferWithoutItsOtherAccountLeavesTheDestinationEmpty) {
  Account* bank = addAccount("Bank");
  // Both destination cells stay empty, but the type is still transfer, so the line is not mistaken
  // for an expense.
  addTransfer(5, day(2025, 3, 1), bank, nullptr, nullptr);
  EXPECT_EQ(ExportManager::csvText(entries()), std::string(kCsvHeader) + "\n2025/03/01,💳,Bank,,,,5.0,,transfer,");
}

TEST_F(ExportTest, CategoryTypeIsCopiedAsStored) {
  // The stored type is neither checked nor mapped to a known one; its comma only makes the cell
  // quoted.
  addEntry(1, day(2025, 3, 1), nullptr, addCategory("Odd", "gift, or not"), nullptr);
  EXPECT_EQ(ExportManager::csvText(entries()),
            std::string(kCsvHeader) + "\n2025/03/01,,,🛒,Odd,,1.0,,\"gift, or not\",");
}

TEST_F(ExportTest, AnEntryWithoutCategoryIsWrittenWithTheTypeItKept) {
  addEntry(1, day(2025, 3, 3), nullptr, nullptr, nullptr)->setType("income");
  addEntry(2, day(2025, 3, 2), nullptr, nullptr, nullptr)->setType("expense");
  // This entry is given no type of its own, and is written as expense just like the one above that
  // has it set.
  addEntry(3, day(2025, 3, 1), nullptr, nullptr, nullptr);
  EXPECT_EQ(ExportManager::csvText(entries()), std::string(kCsvHeader) +
                                                   "\n2025/03/03,,,,,,1.0,,income,"
                                                   "\n2025/03/02,,,,,,2.0,,expense,"
                                                   "\n2025/03/01,,,,,,3.0,,expense,");
}

TEST_F(ExportTest, NotesAreQuotedWhenTheyMustBe) {
  // A comma, a quote and both kinds of line break each force quotes. Inner quotes are doubled, and
  // line breaks are kept as they are, so one entry may span several lines of the file.
  addEntry(1, day(2025, 3, 1), nullptr, nullptr, nullptr, "a, b");
  addEntry(1, day(2025, 3, 2), nullptr, nullptr, nullptr, "say \"hi\"");
  addEntry(1, day(2025, 3, 3), nullptr, nullptr, nullptr, "one\ntwo");
  addEntry(1, day(2025, 3, 4), nullptr, nullptr, nullptr, "one\r\ntwo");
  EXPECT_EQ(ExportManager::csvText(entries()), std::string(kCsvHeader) +
                                                   "\n2025/03/04,,,,,\"one\r\ntwo\",1.0,,expense,"
                                                   "\n2025/03/03,,,,,\"one\ntwo\",1.0,,expense,"
                                                   "\n2025/03/02,,,,,\"say \"\"hi\"\"\",1.0,,expense,"
                                                   "\n2025/03/01,,,,,\"a, b\",1.0,,expense,");
}

TEST_F(ExportTest, SafeFormulasPrefixesTextCellsButNeverAmounts) {
  Account* bank = addAccount("+Bank", nullptr, 0, "=");
  Category* odd = addCategory("@home", "expense", "-");
  // The amount also starts with a minus sign, one of the characters that get a prefix in text
  // cells. It must stay -3.0 in both outputs.
  addEntry(-3, day(2025, 3, 3), bank, odd, nullptr, "=HYPERLINK(\"x\")");
  addEntry(1, day(2025, 3, 2), nullptr, nullptr, nullptr, "\tsum");
  addEntry(2, day(2025, 3, 1), nullptr, nullptr, nullptr, "-5, returned");
  ctx.save();

  // By default the cells are written as stored.
  EXPECT_EQ(ExportManager::csvText(entries()),
            std::string(kCsvHeader) +
                "\n2025/03/03,=,+Bank,-,@home,\"=HYPERLINK(\"\"x\"\")\",-3.0,,expense,"
                "\n2025/03/02,,,,,\tsum,1.0,,expense,"
                "\n2025/03/01,,,,,\"-5, returned\",2.0,,expense,");
  // An apostrophe is put before text cells that start with =, +, -, @ or a tab. It is added before
  // quoting, so it ends up inside the quotes: "'-5, returned".
  const std::string safe = ExportManager::csvText(entries(), {.safeFormulas = true});
  EXPECT_EQ(safe, std::string(kCsvHeader) +
                      "\n2025/03/03,'=,'+Bank,'-,'@home,\"'=HYPERLINK(\"\"x\"\")\",-3.0,,expense,"
                      "\n2025/03/02,,,,,'\tsum,1.0,,expense,"
                      "\n2025/03/01,,,,,\"'-5, returned\",2.0,,expense,");
  // The amount stays a number that the import reads.
  ImportViewModel m;
  m.parseCSV(safe, ctx);
  ASSERT_EQ(m.importedEntries.size(), 3u);
  EXPECT_EQ(m.importedEntries[0].amount, -3);

  // A path naming a file is used as given and returned, and the options reach the file just as
  // they reach csvText.
  EXPECT_EQ(ExportManager::exportCSV(ctx, dir / "safe.csv", {.safeFormulas = true}), dir / "safe.csv");
  EXPECT_EQ(fileText(dir / "safe.csv"), safe);
}

TEST_F(ExportTest, StoredBytesThatAreNotUtf8AreReplacedSoTheImportReadsTheFile) {
  // 0xE9 and 0xC3 start longer UTF-8 sequences that are cut off here, and 0xFF and 0xFE occur in
  // no UTF-8 text. Each becomes one U+FFFD, so the note's last two bytes give two.
  Account* bank = addAccount("Caf\xE9", nullptr, 0, "\xFF");
  addEntry(1, day(2025, 3, 1), bank, addCategory("Food\xC3", "expense"), nullptr, "caf\xE9 \xFF\xFE");
  ctx.save();
  // A new context reads the values back from the store instead of reusing the objects built above.
  auto fresh = store->newContext();
  const std::string text = ExportManager::csvText(fetchEntriesNewestFirst(*fresh));
  EXPECT_EQ(text, std::string(kCsvHeader) +
                      "\n2025/03/01,\uFFFD,Caf\uFFFD,🛒,Food\uFFFD,caf\uFFFD \uFFFD\uFFFD,1.0,,expense,");
  EXPECT_NO_THROW(readCsv(text));
}

TEST_F(ExportTest, DatesAreLocalDays) {
  // 23:30 in UTC is already the next day in Berlin.
  Entry* late = addEntry(1, *localDate(2025, 3, 1, 23, 30), nullptr, nullptr, nullptr);
  std::vector<Entry*> list{late};
  EXPECT_EQ(ExportManager::csvText(list), std::string(kCsvHeader) + "\n2025/03/01,,,,,,1.0,,expense,");
  // The entry is unchanged and only the zone differs: Berlin is one hour ahead in March, so 23:30
  // becomes 00:30 on the 2nd.
  LocaleScope berlin("de_DE", "Europe/Berlin");
  EXPECT_EQ(ExportManager::csvText(list), std::string(kCsvHeader) + "\n2025/03/02,,,,,,1.0,,expense,");
}

TEST_F(ExportTest, FileNamedByTodayReplacesTheSameDaysFile) {
  // The name puts the day before the month, so 5 March gives 05-03, unlike the year-first dates
  // inside the file.
  EXPECT_EQ(ExportManager::fileName(day(2025, 3, 5)), "brellow_05-03-2025.csv");

  addEntry(1, day(2025, 3, 1), nullptr, nullptr, nullptr);
  ctx.save();
  // Given a folder, the export names the file after the current day, which is 15 March 2025 in
  // this fixture.
  auto first = ExportManager::exportCSV(ctx, dir.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir / "brellow_15-03-2025.csv");
  addEntry(2, day(2025, 3, 2), nullptr, nullptr, nullptr);
  auto second = ExportManager::exportCSV(ctx, dir.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // The second export replaces the file instead of appending, so it holds one header and both
  // entries.
  EXPECT_EQ(fileText(*second), ExportManager::csvText(entries()));

  auto named = ExportManager::exportCSV(ctx, dir / "mine.csv");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, dir / "mine.csv");
  EXPECT_EQ(fileText(*named), fileText(*first));
}

// The file is written from the stored rows; it must read as the records' text does.
TEST_F(ExportTest, TheFileFromStoredRowsReadsAsTheRecordsText) {
  Currency* usd = addCurrency("USD", 1);
  Account* bank = addAccount("Bank", usd, 0, "🏦");
  Account* cash = addAccount("Cash", usd, 0, "💵");
  Category* food = addCategory("Food", "expense", "🍔");
  // Six entries and a transfer share this day, so the date alone does not order them. Both routes
  // must break the ties in the same way or the texts differ.
  const Date same = day(2025, 3, 10);
  for (int i = 0; i < 6; ++i) addEntry(i + 0.5, same, i % 2 ? bank : nullptr, food, usd, "n" + std::to_string(i));
  addEntry(2, day(2025, 3, 11), bank, food, usd, "=1+2, \"quoted\"", "monthly");
  // An empty note is not the same as none in the store, but both routes must write it alike.
  addEntry(3, day(2025, 3, 12), nullptr, nullptr, nullptr, std::string());
  addEntry(4, day(2025, 3, 12), bank, nullptr, usd)->setType("income");
  addTransfer(100, same, bank, cash, usd, "kept");
  // Named for the leg that is deleted below. This transfer loses its incoming leg, the next one
  // its outgoing leg, so one survivor of each kind is left with a link to nothing.
  Entry* lostDestination = addTransfer(5, day(2025, 3, 8), bank, cash, usd);
  Entry* lostSource = addTransfer(6, day(2025, 3, 7), cash, bank, usd, "orphan leg");
  ctx.save();
  // Links to transactions that are gone read as none.
  test::execOnFile(dir / "store.sqlite", "DELETE FROM Entry WHERE key IN (" +
                                             std::to_string(lostDestination->inverseEntry()->storeKey()) + ", " +
                                             std::to_string(lostSource->storeKey()) + ")");

  for (bool safe : {false, true}) {
    // The rows were deleted behind the back of ctx, which may still hold them, so each pass reads
    // through a new context.
    auto fresh = store->newContext();
    const ExportOptions options{.safeFormulas = safe};
    const auto file = ExportManager::writeCSV(*fresh, dir / "out.csv", options);
    EXPECT_EQ(fileText(file), ExportManager::csvText(fetchEntriesNewestFirst(*fresh), options));
    // Closes the comparison of three routes: the written file, the text from records and the text
    // from the context.
    EXPECT_EQ(ExportManager::contextCsvText(*fresh, options), fileText(file));
  }
}

TEST_F(ExportTest, FailureIsLoggedAndWritesNothing) {
  std::vector<std::string> lines;
  // The sink writes into a local vector, so it is reset right after the call, before the vector
  // goes away.
  setLogSink([&](const std::string& line) { lines.push_back(line); });
  // The parent folder is missing, so writing fails. exportCSV must not throw: it logs one line,
  // returns nothing and does not create the folder.
  auto written = ExportManager::exportCSV(ctx, dir / "missing-folder" / "out.csv");
  setLogSink({});
  EXPECT_FALSE(written);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Error exporting: ")) << lines[0];
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace brellow
