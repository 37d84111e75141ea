#pragma once

// How the columns of an import file are read: Date, Amount, Type, names and icons.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"

namespace brellow {

// The Amount column: a plain "C" number (12.5, -3, 1e-05) after trimming, else the locale's
// reading of amount text, which gives 0 when nothing reads. Non-finite for "inf", "nan" and
// numbers too large for a double. Never -0: a sign on nothing would only show up as "-0".
double readImportAmount(std::string_view text);

// The Type column as one of "expense", "income" or "transfer", whatever its letter case and
// the white space around it; empty text is "expense". None for any other word.
std::optional<std::string> readImportType(std::string_view text);

// The longest name, in Unicode characters (code points), that an import gives a new account or
// category: longer ones are pasted text, not names.
inline constexpr std::size_t kImportNameLimit = 200;

// Whether a new account or category may carry this name.
bool isImportableName(std::string_view name);

// The icon column when, trimmed, it is exactly one emoji; empty otherwise, which leaves the
// record's default icon.
std::string readImportIcon(std::string_view text);

// The Date column in the current calendar, time zone and locale, as the start of that day;
// white space around it is ignored. None when it does not read.
std::optional<Date> readImportDate(std::string_view text);

}  // namespace brellow
