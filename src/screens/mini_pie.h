#pragma once

// A small pie of how much of a budget is used, as SVG geometry for the templates.

#include <string>

#include "screens/templates.h"

namespace brellow::web {

// The outline of the used share (0 to 1) of a circle of radius `r` centred in a square of side
// 2r, from twelve o'clock clockwise. Empty for nothing used; a whole circle from 1 on.
std::string pieSectorPath(double share, double r);

// `piePath`, `pieFull` (at least the whole budget), `pieDone` (exactly 1: a check mark),
// `pieOver` (above 1: an exclamation mark) and `pieLabel` ("90% of the budget"), for the
// mini-pie partial.
TemplateData miniPieData(double share);

}  // namespace brellow::web
