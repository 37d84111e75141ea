/*
 * Drives the command-line program from outside through its CSV import, export and template
 * commands. Each test owns two temporary folders, one holding the store and one the CSV files, so
 * the files a command reads or writes stay apart from the data. Successive runs in a test share
 * that store, and the order of the commands is therefore part of the test. Results are judged by
 * exit code, the JSON summary on standard output, the messages on standard error, and the records
 * read back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "exchange/csv_format.h"
#include "exchange/csv_template.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

// Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
// reads as an empty string, so a missing file shows up as a failed comparison.
std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class CliExchange : public ::testing::Test {
 protected:
  test::TempDir data;
  test::TempDir files;

  test::CliResult run(std::vector<std::string> args) { return test::runOn(data.path(), std::move(args)); }
  json records(const std::string& type) { return test::recordsOn(data.path(), type); }
};

TEST_F(CliExchange, TemplateImportExport) {
  ASSERT_EQ(run({"init"}).exitCode, 0);
  auto t = run({"template", "-o", files.path().string()});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  const auto templateFile = files / std::string(kTemplateFileName);
  EXPECT_EQ(json::parse(t.out)["file"], templateFile.string());
  EXPECT_EQ(fileBytes(templateFile), templateCsvText());
  EXPECT_TRUE(templateCsvText().starts_with(kCsvHeader));

  const json accountsBefore = records("accounts");
  auto dry = run({"import", templateFile.string(), "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const json counts = json::parse(dry.out);
  // Pins the summary to three counts, the same three spelled out in full for the repeated import
  // below.
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_GT(counts["newTransactions"].get<int>(), 0);
  // A dry run has to work out the counts without storing an entry or an account.
  EXPECT_TRUE(records("entries").empty());
  EXPECT_EQ(records("accounts"), accountsBefore);

  auto imported = run({"import", templateFile.string()});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(json::parse(imported.out), counts);
  // A lower bound on purpose: the store may hold more entry records than the summary counts as
  // transactions.
  EXPECT_GE(records("entries").size(), counts["newTransactions"].get<std::size_t>());

  auto again = run({"import", templateFile.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Importing the same file twice must recognise every row, account and category as already there.
  EXPECT_EQ(json::parse(again.out), (json{{"newAccounts", 0}, {"newTransactions", 0}, {"newCategories", 0}}));

  auto exported = run({"export", "-o", (files / "out.csv").string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const std::string text = fileBytes(files / "out.csv");
  EXPECT_TRUE(text.starts_with(kCsvHeader));
  // Compares the number of line ends, not the text, so an export may write a row differently from
  // the template but may not lose or add one.
  const auto lines = [](std::string_view s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(lines(text), lines(templateCsvText()));
  auto back = run({"import", (files / "out.csv").string()});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(json::parse(back.out), (json{{"newAccounts", 0}, {"newTransactions", 0}, {"newCategories", 0}}));

  auto named = run({"export", "-o", files.path().string()});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  // Given a folder, the export picks the file name itself, and the test learns it from the JSON
  // answer.
  const std::string name = json::parse(named.out)["file"];
  EXPECT_TRUE(std::filesystem::path(name).filename().string().starts_with("brellow_")) << name;
  EXPECT_EQ(fileBytes(name), text);
}

TEST_F(CliExchange, RejectedFilesChangeNothing) {
  ASSERT_EQ(run({"init"}).exitCode, 0);
  const json accounts = records("accounts");
  const json categories = records("categories");
  // A file without Brellow's header is a bank's file, refused by the bank file's reading.
  const struct {
    const char* name;
    // A std::string because one case holds a zero byte: its explicit length of 10 counts four
    // bytes, the zero, \x10 and four letters, where a C string would end after the first four.
    std::string bytes;
    const char* says;
  } cases[] = {
      {"nine.csv", "A,B,C,D,E,F,G,H,I\n2025/03/01,,,,,,1,,,", "choose the column that holds the date"},
      {"quote.csv", std::string(kCsvHeader) + "\n2025/03/01,,\"Bank,,,,1,,expense,",
       "does not match the Brellow template"},
      {"binary.csv", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "the file is not text"},
  };
  for (const auto& c : cases) {
    writeBytes(files / c.name, c.bytes);
    auto r = run({"import", (files / c.name).string(), "--account", "Cash"});
    // This case carries the header, so it is run again without --account and the checks below see
    // the second result.
    if (std::string_view(c.name) == "quote.csv") r = run({"import", (files / c.name).string()});
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // Exactly one line end means the refusal is a single line of text.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  auto missing = run({"import", (files / "nowhere.csv").string()});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

  EXPECT_TRUE(records("entries").empty());
  EXPECT_EQ(records("accounts"), accounts);
  EXPECT_EQ(records("categories"), categories);
}

TEST_F(CliExchange, EmptyFileAddsNothing) {
  writeBytes(files / "empty.csv", "");
  auto r = run({"import", (files / "empty.csv").string()});
  // No init came before, and an empty file counts as success with nothing to add, not as a refused
  // one.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), (json{{"newAccounts", 0}, {"newTransactions", 0}, {"newCategories", 0}}));
  EXPECT_TRUE(records("entries").empty());
}

TEST_F(CliExchange, ExportOfAnEmptyStoreIsTheHeader) {
  auto r = run({"export", "-o", (files / "x.csv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Equality, not a prefix: no line end may follow the header when there are no rows.
  EXPECT_EQ(fileBytes(files / "x.csv"), kCsvHeader);
  auto bad = run({"export", "-o", (files / "no" / "such" / "x.csv").string()});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}

TEST_F(CliExchange, ExportAndTemplateRefuseAFifoAndLeaveIt) {
  // Opening a FIFO for writing blocks until a reader comes, so a command that simply opened it
  // would hang here; one that replaced the file would fail the is_fifo check below.
  ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0644), 0);
  for (const char* command : {"export", "template"}) {
    auto r = run({command, "-o", (files / "pipe").string()});
    EXPECT_NE(r.exitCode, 0) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("FIFO"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(files / "pipe"))) << command;
  }
}

TEST_F(CliExchange, SafeFormulasOnlyWhenAskedFor) {
  ASSERT_EQ(run({"init"}).exitCode, 0);
  auto added = run({"add", "expense", "3", "--note", "=1+1"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  ASSERT_EQ(run({"export", "-o", (files / "plain.csv").string()}).exitCode, 0);
  auto safe = run({"export", "--safe-formulas", "-o", (files / "safe.csv").string()});
  ASSERT_EQ(safe.exitCode, 0) << safe.err;
  // The note is followed by the amount, 3 written as 3.0, which ties the match to the right row. A
  // spreadsheet takes a cell beginning with = as a formula; the leading apostrophe in the other
  // file makes it text.
  EXPECT_NE(fileBytes(files / "plain.csv").find(",=1+1,3.0,"), std::string::npos) << fileBytes(files / "plain.csv");
  EXPECT_NE(fileBytes(files / "safe.csv").find(",'=1+1,3.0,"), std::string::npos) << fileBytes(files / "safe.csv");
}

TEST_F(CliExchange, SkippedRowsAreToldOnStderrBesideTheSummary) {
  writeBytes(files / "odd.csv", std::string(kCsvHeader) +
                                    "\n2025/03/01,,,,,ok,1,,expense,"
                                    "\n20260/03/01,,,,,far future,1,,expense,"
                                    "\n2025/03/01,,,,,odd type,1,,gift,");
  auto r = run({"import", (files / "odd.csv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), (json{{"newAccounts", 0}, {"newTransactions", 1}, {"newCategories", 0}}));
  // The total is the sum of the reasons: the year 20260 gives one, the type gift the other, and
  // the good row is still imported.
  EXPECT_EQ(r.err,
            "brellow: 2 rows skipped: 1 dated outside 1900-2200, 1 with a Type other than expense, income or "
            "transfer\n");
  EXPECT_EQ(records("entries").size(), 1u);
}

}  // namespace
}  // namespace brellow
