/*
 * Checks the way from chart points to SVG path text: values are scaled into positions inside a
 * box, and the line and area paths are then written from those positions. The expected numbers
 * follow from one shared box.
 */
#include "screens/line_chart.h"

#include <gtest/gtest.h>

namespace brellow::web {
namespace {

std::vector<ChartPoint> series(std::initializer_list<double> values) {
  std::vector<ChartPoint> out;
  std::int64_t i = 0;
  for (double v : values) out.push_back({i++, v, std::nullopt});
  return out;
}

// The inset leaves x from 2 to 98 and y from 2 to 48, so the middle is at 50, 25.
const ChartBox kBox{.width = 100, .height = 50, .inset = 2};

TEST(LineChartTest, PointsAreScaledIntoTheBoxWithHigherValuesHigherUp) {
  auto at = chartPositions(series({10, 30, 20}), kBox);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_DOUBLE_EQ(at[0].x, 2);
  EXPECT_DOUBLE_EQ(at[1].x, 50);
  EXPECT_DOUBLE_EQ(at[2].x, 98);
  EXPECT_DOUBLE_EQ(at[0].y, 48);  // lowest value on the bottom line
  EXPECT_DOUBLE_EQ(at[1].y, 2);   // highest on the top line
  // 20 is halfway from 10 to 30, so y is 48 - 0.5 * 46 = 25.
  EXPECT_DOUBLE_EQ(at[2].y, 25);
}

TEST(LineChartTest, NegativeValuesScaleLikeAnyOther) {
  auto at = chartPositions(series({0, -50, -100}), kBox);
  EXPECT_DOUBLE_EQ(at[0].y, 2);
  EXPECT_DOUBLE_EQ(at[1].y, 25);
  EXPECT_DOUBLE_EQ(at[2].y, 48);
}

TEST(LineChartTest, AFlatSeriesLiesOnTheMiddleLine) {
  // Equal values have a range of zero, which cannot serve as a divisor.
  for (double v : {0.0, -7.5, 1e6})
    for (const auto& p : chartPositions(series({v, v, v, v}), kBox)) EXPECT_DOUBLE_EQ(p.y, 25) << v;
}

TEST(LineChartTest, EachIndexHasItsOwnXWhateverTheOrder) {
  // Indexes, not list positions, place the points: 31 points from 0 to 30, given back to front.
  std::vector<ChartPoint> points;
  for (std::int64_t i = 30; i >= 0; --i) points.push_back({i, double(i % 3), std::nullopt});
  auto at = chartPositions(points, kBox);
  for (std::size_t k = 0; k < points.size(); ++k)
    EXPECT_NEAR(at[k].x, 2 + double(points[k].index) * 96.0 / 30.0, 1e-9) << points[k].index;
  // A single point sits in the middle of the box.
  auto one = chartPositions(series({4}), kBox);
  EXPECT_DOUBLE_EQ(one[0].x, 50);
  EXPECT_DOUBLE_EQ(one[0].y, 25);
  EXPECT_TRUE(chartPositions({}, kBox).empty());
}

TEST(LineChartTest, PathData) {
  auto at = chartPositions(series({1, 3}), kBox);
  EXPECT_EQ(linePath(at), "M2.00 48.00 L98.00 2.00");
  // The area closes along the box's full height, 50, not along the inset line at 48.
  EXPECT_EQ(areaPath(at, kBox), "M2.00 48.00 L98.00 2.00 L98.00 50.00 L2.00 50.00 Z");
  EXPECT_EQ(linePath({}), "");
  EXPECT_EQ(areaPath({}, kBox), "");
}

}  // namespace
}  // namespace brellow::web
