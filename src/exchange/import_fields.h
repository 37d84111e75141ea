#pragma once

// How the Date and Amount columns of an import file are read.

#include <optional>
#include <string_view>

#include "platform/date.h"

namespace brellow {

// The Amount column: a plain "C" number (12.5, -3, 1e-05) after trimming, else the locale's
// reading of amount text, which gives 0 when nothing reads. Non-finite for "inf", "nan" and
// numbers too large for a double.
double readImportAmount(std::string_view text);

// The Date column in the current calendar, time zone and locale, as the start of that day;
// white space around it is ignored. None when it does not read.
std::optional<Date> readImportDate(std::string_view text);

}  // namespace brellow
