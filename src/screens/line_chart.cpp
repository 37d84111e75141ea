/*
 * Turns chart points into SVG path text in two steps: chartPositions scales them into the box,
 * then linePath and areaPath write those positions out. areaPath builds on linePath, so the fill's
 * upper edge matches the line exactly.
 */
#include "screens/line_chart.h"

#include <algorithm>
#include <cstdio>

namespace brellow::web {
namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // A tiny negative such as -0.001 rounds to "-0.00"; the sign is dropped.
  if (s == "-0.00") s = "0.00";
  return s;
}

}  // namespace

std::vector<ChartXY> chartPositions(const std::vector<ChartPoint>& points, const ChartBox& box) {
  std::vector<ChartXY> out;
  if (points.empty()) return out;
  auto [minIndex, maxIndex] =
      std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  auto [minValue, maxValue] =
      std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
  const double left = box.inset, right = box.width - box.inset;
  const double top = box.inset, bottom = box.height - box.inset;
  const double indexSpan = double(maxIndex->index - minIndex->index);
  const double valueSpan = maxValue->value - minValue->value;
  out.reserve(points.size());
  for (const auto& p : points) {
    // With the default box, indexes 0, 1, 2 land at x 3, 175, 347. A zero span would divide by
    // zero, hence the middle.
    const double x =
        indexSpan > 0 ? left + double(p.index - minIndex->index) / indexSpan * (right - left) : (left + right) / 2;
    // SVG's y grows downwards, so the distance is taken from the maximum: values 10, 20, 30 give y
    // 147, 75, 3.
    const double y =
        valueSpan > 0 ? top + (maxValue->value - p.value) / valueSpan * (bottom - top) : (top + bottom) / 2;
    out.push_back({x, y});
  }
  return out;
}

std::string linePath(const std::vector<ChartXY>& positions) {
  std::string d;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i) d += ' ';
    d += i ? "L" : "M";
    d += number(positions[i].x) + " " + number(positions[i].y);
  }
  return d;
}

std::string areaPath(const std::vector<ChartXY>& positions, const ChartBox& box) {
  if (positions.empty()) return {};
  const std::string bottom = number(box.height);
  // Drops from the last point to the box's full height, ignoring the inset, runs back under the
  // first point and closes.
  return linePath(positions) + " L" + number(positions.back().x) + " " + bottom + " L" + number(positions.front().x) +
         " " + bottom + " Z";
}

}  // namespace brellow::web
