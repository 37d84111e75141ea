#pragma once

// The insights charts as SVG geometry: the month's ring of category sectors and the year's
// stacked month bars.

#include <optional>
#include <string>
#include <vector>

#include "core/view_states.h"

namespace brellow::web {

struct PieSector {
  std::string color;
  double value = 0;
  std::string path;
};

// One sector of a ring (outer radius `r`, inner radius `inner`, centred at (r, r)) per point with a
// value above 0, in point order from twelve o'clock clockwise, each spanning its share of the sum.
std::vector<PieSector> pieSectors(const std::vector<ChartPoint>& points, double r, double inner);

struct BarBox {
  double width = 360;
  double height = 160;
  double barWidth = 19;
};

struct BarSegment {
  std::string color;
  double value = 0;
  double y = 0;
  double height = 0;
};

struct MonthBar {
  int month = 0;  // 0 to 11
  double x = 0;   // left edge of the bar
  double total = 0;
  double top = 0;  // y of the stack's top
  std::vector<BarSegment> segments;
};

struct MonthBars {
  std::vector<MonthBar> months;  // always twelve
  double baseHeight = 0;         // the faint mark each month shows: 1 on a 0 to 60 scale
  std::optional<double> ruleY;   // the budget rule, when there is a budget
};

// Stacks the yearly points (month `index`, value, colour) per month, bottom up in point order,
// scaled so that the highest month and the budget fit the box.
MonthBars monthBars(const std::vector<ChartPoint>& points, std::optional<double> budget, const BarBox& box);

// A number for SVG attributes: at most three decimals, no trailing zeros.
std::string svgNumber(double v);

}  // namespace brellow::web
