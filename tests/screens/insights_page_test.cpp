#include "screens/insights_page.h"

#include <gtest/gtest.h>

#include <numeric>

#include "records/sample_data.h"
#include "screens/insights_chart.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

using test::has;

ChartPoint point(std::int64_t index, double value, std::string color) { return {index, value, std::move(color)}; }

TEST(InsightsChartTest, SectorsFollowTheShareOfEachPositivePoint) {
  // A quarter from twelve to three o'clock ends on the right edge; the rest closes the ring.
  auto sectors =
      pieSectors({point(0, 25, "red"), point(1, 0, "blue"), point(2, -5, "grey"), point(3, 75, "green")}, 50, 30);
  ASSERT_EQ(sectors.size(), 2u);
  EXPECT_EQ(sectors[0].color, "red");
  EXPECT_EQ(sectors[0].path, "M50 0A50 50 0 0 1 100 50L80 50A30 30 0 0 0 50 20Z");
  EXPECT_EQ(sectors[1].color, "green");
  // Three quarters take the large arc and end where the first began.
  EXPECT_EQ(sectors[1].path, "M100 50A50 50 0 1 1 50 0L50 20A30 30 0 1 0 80 50Z");

  EXPECT_TRUE(pieSectors({}, 50, 30).empty());
  EXPECT_TRUE(pieSectors({point(0, 0, "red")}, 50, 30).empty());
  // One category alone is a whole ring, drawn as two half arcs out and two in.
  auto whole = pieSectors({point(0, 10, "red")}, 50, 30);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].path, "M50 0A50 50 0 0 1 50 100A50 50 0 0 1 50 0ZM50 20A30 30 0 0 0 50 80A30 30 0 0 0 50 20Z");
}

TEST(InsightsChartTest, BarsStackBottomUpAndScaleToTheHighestMonthOrTheBudget) {
  const BarBox box{.width = 120, .height = 100, .barWidth = 6};
  const std::vector<ChartPoint> points{point(0, 30, "red"), point(0, 20, "blue"), point(5, 25, "red"),
                                       point(12, 99, "red"), point(3, 0, "red")};
  MonthBars bars = monthBars(points, std::nullopt, box);
  ASSERT_EQ(bars.months.size(), 12u);
  EXPECT_DOUBLE_EQ(bars.months[1].x, 12);  // centred in its 10-wide slot
  const MonthBar& january = bars.months[0];
  ASSERT_EQ(january.segments.size(), 2u);
  EXPECT_DOUBLE_EQ(january.top, 0);  // the highest month fills the box
  EXPECT_DOUBLE_EQ(january.segments[0].y, 40);
  EXPECT_DOUBLE_EQ(january.segments[0].height, 60);
  EXPECT_DOUBLE_EQ(january.segments[1].y, 0);
  EXPECT_DOUBLE_EQ(january.segments[1].height, 40);
  EXPECT_DOUBLE_EQ(bars.months[5].top, 50);
  EXPECT_TRUE(bars.months[3].segments.empty());  // a zero value and an index past December are left out
  EXPECT_FALSE(bars.ruleY);

  // A budget above every month sets the scale, and its rule sits at the top.
  MonthBars budgeted = monthBars(points, 200, box);
  ASSERT_TRUE(budgeted.ruleY);
  EXPECT_DOUBLE_EQ(*budgeted.ruleY, 0);
  EXPECT_DOUBLE_EQ(budgeted.months[0].top, 75);
  // A budget below the highest month draws its rule inside the box.
  EXPECT_DOUBLE_EQ(*monthBars(points, 25, box).ruleY, 50);
}

TEST(InsightsChartTest, SvgNumbersAreShortAndNeverNegativeZero) {
  const std::vector<std::pair<double, std::string>> cases{{0, "0"},           {-0.0001, "0"}, {12.5, "12.5"},
                                                          {1.23456, "1.235"}, {-3, "-3"},     {100, "100"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(svgNumber(value), expected) << value;
}

TEST(InsightsPageTest, TheBudgetLineSaysLeftOrOverAndIsAbsentWithoutABudget) {
  StatsState card;
  card.currencyCode = "USD";
  EXPECT_FALSE(budgetLine(card, true));
  card.subtitle = 60;
  EXPECT_EQ(budgetLine(card, true), "$60.00 left");
  card.subtitle = -20.5;
  EXPECT_EQ(budgetLine(card, true), "$20.50 over");
  card.subtitle = 0;
  EXPECT_EQ(budgetLine(card, false), "$0 left");
}

// The web app in-process, accounts off, with one expense this month.
class InsightsScreenTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28

  void SetUp() override {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    prefs.setUseAccounts(false);
    test::RecordMaker make(ctx);
    Category* category = make.addCategory("Snacks <b>", "expense", {.icon = "🍪"});
    make.addEntry(12, clock.now(), {.category = category});
    ctx.save();
    start(*store, prefStore, "/");
  }
};

TEST_F(InsightsScreenTest, HomeShowsTheRingTopCategoriesAndTheClockLink) {
  WebResponse root = handle("GET", "/");
  ASSERT_EQ(root.status, 200);
  EXPECT_TRUE(has(root.body, "role=\"img\"")) << root.body;
  EXPECT_TRUE(has(root.body, "href=\"/entries\""));  // the clock: this month has rows
  std::string snacks;
  for (const auto& row : model().monthly().rows)
    if (row.label == "Snacks <b>" && row.id) snacks = row.id->toString();
  ASSERT_FALSE(snacks.empty());
  EXPECT_TRUE(has(root.body, "href=\"/entries?category=" + snacks + "\""));
  EXPECT_TRUE(has(root.body, "Snacks &lt;b&gt;"));
  EXPECT_FALSE(has(root.body, "Snacks <b>"));
}

TEST_F(InsightsScreenTest, PostsNamingNothingAreRefusedAndChangeNothing) {
  const Metric metric = model().prefs().metric();
  const Period span = model().prefs().insightsPeriod();
  const std::int64_t index = model().monthly().index;
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> refused{
      {"/insights/metric", {{"metric", "savings"}}},
      {"/insights/metric", {}},
      {"/insights/period", {{"period", "weekly"}}},
      {"/insights/index", {{"scope", "monthly"}, {"index", "-9999"}}},
      {"/insights/index", {{"scope", "monthly"}, {"index", "1x"}}},
      {"/insights/index", {{"scope", "daily"}, {"index", "0"}}},
      {"/insights/index", {{"scope", "monthly"}, {"index", std::string(40, '1')}}},
  };
  for (const auto& [path, params] : refused) {
    WebResponse r = handle("POST", path, params);
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_FALSE(r.body.empty()) << path;
  }
  EXPECT_EQ(model().prefs().metric(), metric);
  EXPECT_EQ(model().prefs().insightsPeriod(), span);
  EXPECT_EQ(model().monthly().index, index);

  WebResponse year = handle("POST", "/insights/period", {{"period", "yearly"}});
  EXPECT_EQ(year.status, 200);
  EXPECT_EQ(model().prefs().insightsPeriod(), Period::yearly);
  EXPECT_EQ(handle("GET", "/insights/period").status, 405);
}

}  // namespace
}  // namespace brellow::web
