/*
 * Turns chart points into SVG geometry. The pie gives each value above 0 a sector as wide as its
 * share of the sum and builds its path from arcs and lines. The bars take two passes: the first
 * totals the months, which yields one scale for all, and the second stacks the segments with it.
 */
#include "screens/insights_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace brellow::web {
namespace {

constexpr int kMonths = 12;
constexpr double kBaseScale = 60;

struct Point {
  double x, y;
};

// Turn 0 is the top and turns grow clockwise, since y grows downwards in SVG. With r and radius
// both 150, a turn of 0.25 gives (300, 150), the rightmost point.
Point onCircle(double r, double radius, double turn) {
  const double angle = turn * 2 * std::numbers::pi;
  return {r + radius * std::sin(angle), r - radius * std::cos(angle)};
}

std::string arcTo(double radius, Point p, bool large, bool clockwise) {
  return "A" + svgNumber(radius) + " " + svgNumber(radius) + " 0 " + (large ? "1" : "0") + " " +
         (clockwise ? "1" : "0") + " " + svgNumber(p.x) + " " + svgNumber(p.y);
}

std::string moveTo(Point p) { return "M" + svgNumber(p.x) + " " + svgNumber(p.y); }
std::string lineTo(Point p) { return "L" + svgNumber(p.x) + " " + svgNumber(p.y); }

// A whole ring: two half arcs each way, since one arc cannot end where it starts.
std::string ringPath(double r, double inner) {
  std::string d = moveTo(onCircle(r, r, 0)) + arcTo(r, onCircle(r, r, 0.5), false, true) +
                  arcTo(r, onCircle(r, r, 0), false, true) + "Z";
  // The inner circle runs the other way round, so the default nonzero fill rule leaves it as a
  // hole.
  if (inner > 0)
    d += moveTo(onCircle(r, inner, 0)) + arcTo(inner, onCircle(r, inner, 0.5), false, false) +
         arcTo(inner, onCircle(r, inner, 0), false, false) + "Z";
  return d;
}

std::string sectorPath(double r, double inner, double from, double to) {
  // Two arcs of a direction could join the ends; the flag picks the longer one for more than half
  // a turn, as from 0.1 to 0.7.
  const bool large = to - from > 0.5;
  std::string d = moveTo(onCircle(r, r, from)) + arcTo(r, onCircle(r, r, to), large, true);
  if (inner > 0)
    d += lineTo(onCircle(r, inner, to)) + arcTo(inner, onCircle(r, inner, from), large, false);
  else
    d += lineTo({r, r});
  return d + "Z";
}

}  // namespace

// The decimal point stops the stripping of zeros, so 150.000 becomes 150 and not 15. A tiny
// negative such as -0.0001 prints as -0.000 and ends as 0.
std::string svgNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::vector<PieSector> pieSectors(const std::vector<ChartPoint>& points, double r, double inner) {
  double sum = 0;
  for (const auto& p : points)
    if (p.value > 0) sum += p.value;
  std::vector<PieSector> out;
  if (!(sum > 0)) return out;
  double from = 0;
  for (const auto& p : points) {
    if (!(p.value > 0)) continue;
    const double share = p.value / sum;
    // Rounding could push the last end just past a full turn.
    const double to = std::min(1.0, from + share);
    PieSector s;
    s.color = p.color.value_or("grey");
    s.value = p.value;
    s.path = share >= 1 ? ringPath(r, inner) : sectorPath(r, inner, from, to);
    out.push_back(std::move(s));
    from = to;
  }
  return out;
}

MonthBars monthBars(const std::vector<ChartPoint>& points, std::optional<double> budget, const BarBox& box) {
  MonthBars out;
  out.months.resize(kMonths);
  const double slot = box.width / kMonths;
  for (int m = 0; m < kMonths; ++m) {
    out.months[m].month = m;
    // With the default box a slot is 30 wide, so the bars start at 5.5, 35.5 and so on to 335.5.
    out.months[m].x = slot * m + (slot - box.barWidth) / 2;
  }
  for (const auto& p : points) {
    if (p.index < 0 || p.index >= kMonths || !(p.value > 0)) continue;
    out.months[p.index].total += p.value;
  }
  double high = 0;
  for (const auto& m : out.months) high = std::max(high, m.total);
  if (budget && *budget > 0) high = std::max(high, *budget);
  // Points of 50 and 30 in one month, a budget of 100 and a height of 160 give a scale of 1.6:
  // heights 80 and 48, at y 80 and 32, with the rule at y 0. The scale of 0 avoids a division by 0
  // when there is nothing to show.
  const double scale = high > 0 ? box.height / high : 0;
  for (const auto& p : points) {
    if (p.index < 0 || p.index >= kMonths || !(p.value > 0)) continue;
    MonthBar& bar = out.months[p.index];
    const double below = bar.segments.empty() ? 0 : box.height - bar.segments.back().y;
    BarSegment s;
    s.color = p.color.value_or("grey");
    s.value = p.value;
    s.height = p.value * scale;
    s.y = box.height - below - s.height;
    bar.segments.push_back(std::move(s));
  }
  for (auto& bar : out.months) bar.top = box.height - bar.total * scale;
  out.baseHeight = box.height / kBaseScale;
  if (budget && *budget > 0) out.ruleY = box.height - *budget * scale;
  return out;
}

}  // namespace brellow::web
