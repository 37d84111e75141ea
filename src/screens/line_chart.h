#pragma once

// The balance line chart as SVG geometry: chart points scaled into a box, and the path data of
// the line and of the soft area under it. Pure functions, no markup.

#include <string>
#include <vector>

#include "core/view_states.h"

namespace brellow::web {

struct ChartBox {
  double width = 350;
  double height = 150;
  // Kept free on every side so that a wide line with round caps is never cut off.
  double inset = 3;
};

struct ChartXY {
  double x = 0;
  double y = 0;
};

// One position per point, in the order given: x from the point's index over the indexes' range,
// y from its value over the values' range (higher values higher up). A flat series lies on the
// middle line; a single index sits in the middle.
std::vector<ChartXY> chartPositions(const std::vector<ChartPoint>& points, const ChartBox& box);

// "M x y L x y …" through the positions, with two decimals; empty for no positions.
std::string linePath(const std::vector<ChartXY>& positions);
// The line closed down to the bottom of the box, for the fill under it; empty for no positions.
std::string areaPath(const std::vector<ChartXY>& positions, const ChartBox& box);

}  // namespace brellow::web
