/*
 * Checks the JSON the program prints for its search, list and monthly views. The fixture adds four
 * transactions at chosen UTC times and keeps the ids of two of them; the tests then compare which
 * rows appear, in what order and with what sums. Every view is printed by a process whose clock
 * starts in mid-March 2026, since "this month" and the month index depend on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

const std::filesystem::path kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// The ids of the rows of every section, in the order shown.
std::vector<std::string> rowIds(const json& state) {
  // `at` throws when a key is missing, so a view of the wrong shape fails the test and does not
  // pass as an empty list.
  std::vector<std::string> ids;
  for (const auto& section : state.at("sections"))
    for (const auto& row : section.at("rows")) ids.push_back(row.at("id"));
  return ids;
}

// Label and value of each insights row, in the order shown.
std::vector<std::pair<std::string, double>> insightRows(const json& state) {
  std::vector<std::pair<std::string, double>> rows;
  for (const auto& row : state.at("rows")) rows.emplace_back(row.at("label"), row.at("rawValue"));
  return rows;
}

// A seeded data folder (dollars) with four transactions added in UTC around the turn of
// February 2026, and the binary's clock started at the middle of March 2026.
class CliStateViewsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string market, bread;

  void SetUp() override {
    // A missing library fails the test here and does not skip it.
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is installed by scripts/install-deps.sh";
    ASSERT_EQ(run({"init"}).exitCode, 0);
    // The dates are given out of order on purpose of none but the views: what counts below is the
    // transaction's date, with market on 10 March and bread on 28 February.
    market =
        add({"expense", "12,50", "--category", "Groceries", "--note", "farmers market", "--date", "2026-03-10T10:00"});
    add({"expense", "40", "--category", "Public Transportation", "--note", "train pass", "--date", "2026-02-20T08:00"});
    add({"income", "100", "--category", "Salary", "--date", "2026-03-01T09:00"});
    bread = add({"expense", "7", "--category", "Groceries", "--note", "bread", "--date", "2026-02-28T23:30"});
  }

  test::CliResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // `emplace` leaves a key that is already there alone, so whatever a caller passes in `env`
    // takes precedence over these two values.
    env.emplace("LD_PRELOAD", kFakeTime.string());
    env.emplace("FAKETIME", "@2026-03-15 12:00:00");
    return test::runOn(dir.path(), std::move(args), env);
  }
  std::string add(std::vector<std::string> args) {
    args.insert(args.begin(), "add");
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  json print(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    auto r = run(args, std::move(env));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Output of a failed command is not parsed; the caller gets a null value, and the failure is
    // already recorded above.
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }
  // Ids differ from folder to folder, so they are looked up by name. An unknown name records a
  // failure and gives an empty string.
  std::string categoryId(const std::string& name) {
    for (const auto& c : test::recordsOn(dir.path(), "categories"))
      if (c["name"] == name) return c["id"];
    ADD_FAILURE() << "no category " << name;
    return {};
  }
};

TEST_F(CliStateViewsTest, SearchMatchesNotesAndCategoriesAndNothingElse) {
  auto byNote = print({"search", "market"});
  EXPECT_EQ(byNote["query"], "market");
  ASSERT_EQ(byNote["sections"].size(), 1u);
  // The section carries the start of the day, not the 10:00 of the transaction.
  EXPECT_EQ(byNote["sections"][0]["date"], "2026-03-10T00:00:00.000+00:00");
  ASSERT_EQ(byNote["sections"][0]["rows"].size(), 1u);
  const json& row = byNote["sections"][0]["rows"][0];
  EXPECT_EQ(row["id"], market);
  EXPECT_EQ(row["label"], "farmers market");
  // The amount is shown without a sign; `isPositive` is what marks it as an expense.
  EXPECT_EQ(row["number"], 12.5);
  EXPECT_EQ(row["isPositive"], false);

  // By category name, any case, newest first.
  EXPECT_EQ(rowIds(print({"search", "groceries"})), (std::vector<std::string>{market, bread}));

  auto none = print({"search", "zzz"});
  EXPECT_EQ(none["query"], "zzz");
  EXPECT_EQ(none["sections"], json::array());
}

TEST_F(CliStateViewsTest, ListShowsOneCategoryOfThisMonth) {
  const std::string groceries = categoryId("Groceries");
  // The command wants the category's id. The last check of this test passes the name and expects
  // it to be refused.
  auto list = print({"list", "--category", groceries});
  EXPECT_EQ(list["id"], groceries);
  EXPECT_EQ(list["title"], "Groceries");
  EXPECT_EQ(list["period"], "monthly");
  // The bread of February and the other categories stay out.
  EXPECT_EQ(rowIds(list), std::vector<std::string>{market});

  auto all = print({"list"});
  EXPECT_EQ(all["id"], nullptr);
  EXPECT_EQ(all["title"], "All Expenses");
  EXPECT_EQ(rowIds(all), std::vector<std::string>{market});  // the salary is an income

  auto bad = run({"list", "--category", "Groceries"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_EQ(bad.err, "brellow: not a category id: Groceries\n");
}

TEST_F(CliStateViewsTest, MonthlyIndexMovesAMonthBack) {
  using Rows = std::vector<std::pair<std::string, double>>;
  // Index 0 is the current month and -1 the one before. The salary does not show up in March, as
  // these rows hold expenses.
  auto march = print({"state", "monthly"});
  EXPECT_EQ(march["index"], 0);
  EXPECT_EQ(insightRows(march), (Rows{{"Groceries", 12.5}}));

  auto february = print({"state", "monthly", "--index", "-1"});
  EXPECT_EQ(february["index"], -1);
  EXPECT_EQ(february["hasEntries"], true);
  // The larger sum comes first, although the bread was bought later than the train pass.
  EXPECT_EQ(insightRows(february), (Rows{{"Public Transportation", 40}, {"Groceries", 7}}));
  ASSERT_EQ(february["slides"].size(), 2u);
  EXPECT_EQ(february["slides"][0]["title"], "February");
  // 40 for the train pass and 7 for the bread make 47.
  EXPECT_EQ(february["slides"][0]["amount"], 47.0);
  EXPECT_EQ(february["slides"][1]["title"], "March");
  EXPECT_EQ(february["slides"][1]["amount"], 12.5);
}

// The bread was bought at 23:30 UTC on 28 February, which is 08:30 on 1 March in Tokyo.
TEST_F(CliStateViewsTest, TimeZoneDecidesTheDayOfAnInstant) {
  // `day` is the start of the day the bread is listed under, with the zone's offset, and
  // `marchGroceries` is the March total that follows from it. In Tokyo the bread belongs to March,
  // so 12.5 + 7 = 19.5; in UTC it stays in February and 12.5 remains.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    const char* day;
    double marchGroceries;
  };
  // The third case sets the option and the variable to different zones and expects the UTC result,
  // so the option wins.
  const Case cases[] = {
      {"TZ=UTC", {}, {}, "2026-02-28T00:00:00.000+00:00", 12.5},
      {"--time-zone Asia/Tokyo", {"--time-zone", "Asia/Tokyo"}, {}, "2026-03-01T00:00:00.000+09:00", 19.5},
      {"--time-zone over TZ", {"--time-zone", "UTC"}, {{"TZ", "Asia/Tokyo"}}, "2026-02-28T00:00:00.000+00:00", 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied for each command, because the zone option has to stand before the command's own
    // words.
    auto args = c.options;
    args.insert(args.end(), {"search", "bread"});
    auto found = print(args, c.env);
    ASSERT_EQ(found["sections"].size(), 1u);
    EXPECT_EQ(found["sections"][0]["date"], c.day);
    EXPECT_EQ(rowIds(found), std::vector<std::string>{bread});

    args = c.options;
    args.insert(args.end(), {"state", "monthly"});
    // The same instant is now checked at the month's boundary: the zone must decide the sums as
    // well as the day headings.
    EXPECT_EQ(insightRows(print(args, c.env)),
              (std::vector<std::pair<std::string, double>>{{"Groceries", c.marchGroceries}}));
  }
}

}  // namespace
}  // namespace brellow
