/*
 * Draws a budget share as an SVG pie sector and pairs it with the flags and the spoken label a
 * template needs.
 */
#include "screens/mini_pie.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/strings.h"

namespace brellow::web {
namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // "2.500" becomes "2.5" and "10.000" becomes "10"; the point stops the loop above from eating
  // the zero of the ten.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

std::string pieSectorPath(double share, double r) {
  // Written as a negation so that NaN gives an empty path too.
  if (!(share > 0)) return "";
  if (share >= 1) {
    // Two half arcs: one arc cannot start and end at the same point.
    return "M" + number(r) + " 0A" + number(r) + " " + number(r) + " 0 1 1 " + number(r) + " " + number(2 * r) + "A" +
           number(r) + " " + number(r) + " 0 1 1 " + number(r) + " 0Z";
  }
  const double angle = share * 2 * std::numbers::pi;
  // Sine for x and minus cosine for y start the sector at the top and run it clockwise: a share of
  // 0.25 with r 10 ends at (20, 10).
  const double x = r + r * std::sin(angle);
  const double y = r - r * std::cos(angle);
  // Past half a turn SVG needs the large-arc flag, or it would draw the shorter way round.
  const int large = share > 0.5 ? 1 : 0;
  return "M" + number(r) + " " + number(r) + "L" + number(r) + " 0A" + number(r) + " " + number(r) + " 0 " +
         std::to_string(large) + " 1 " + number(x) + " " + number(y) + "Z";
}

TemplateData miniPieData(double share) {
  TemplateData d;
  d.set("piePath", text(pieSectorPath(share, 10)));
  d.set("pieFull", share >= 1);
  d.set("pieDone", share == 1);
  d.set("pieOver", share > 1);
  // Only the lower end is clamped: a share of 1.25 fills the pie but still reads 125%.
  const long percent = std::lround(std::max(0.0, share) * 100);
  std::string label = localized("%@ of the budget");
  label.replace(label.find("%@"), 2, std::to_string(percent) + "%");
  d.set("pieLabel", text(std::move(label)));
  return d;
}

}  // namespace brellow::web
