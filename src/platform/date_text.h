#pragma once

// Dates as text in the current locale, calendar and time zone, and the few date texts the
// app reads back.

#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"

namespace brellow {

// With the locale's best pattern for a skeleton of fields: "EEEEMMMd" gives "Monday, Dec 14"
// in English and "lundi 14 déc." in French; "LLLL" gives the stand-alone month name.
std::string formatSkeleton(Date d, std::string_view skeleton);

// With a fixed pattern ("yyyy/MM/dd"), locale symbols and digits still the locale's.
std::string formatPattern(Date d, std::string_view pattern);
// Reads text written with a fixed pattern, strictly and to its end; fields the pattern lacks
// are zero (so "yyyy/MM/dd" gives the start of that day). None when it does not read.
std::optional<Date> parsePattern(std::string_view text, std::string_view pattern);

// The medium date style with relative day names: the locale's words for today, yesterday,
// tomorrow (and the day before or after those, where the language has them), else the medium
// date ("Dec 9, 2026"). Days are counted from now() of the process clock. The words come as the
// language writes them inside a sentence, often lower case ("today").
std::string relativeDateText(Date d);
// The locale's word for tomorrow.
std::string tomorrowText();

// How far `d` lies from `relativeTo` in full words, in the largest calendar unit that is not
// zero: "in 3 days", "2 hours ago", "in 1 week", "in 0 seconds".
std::string relativeTimeText(Date d, Date relativeTo);

// The heading of a day in the feeds and lists: the relative word for today and yesterday,
// else weekday, month and day, with the year when it is not the current one; first letter
// upper-cased ("Today", "Monday, Dec 14", "Sunday, Dec 14, 2025").
std::string dayLabel(Date day);

// ISO 8601 with milliseconds and the local offset: "2026-12-14T05:27:21.123+01:00".
std::string isoDateText(Date d);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" as a local time in the current
// zone; none for any other text or a date that does not exist.
std::optional<Date> parseLocalDateTime(std::string_view text);

}  // namespace brellow
