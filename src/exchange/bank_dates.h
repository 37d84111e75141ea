#pragma once

// Dates as banks write them: a pattern in ICU's letters ("dd.MM.yyyy", "MM/dd/yyyy"), read
// strictly, with or without a time of day after the date.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/date.h"

namespace brellow {

// The patterns a file's dates are tried with, in the order that decides between two that read
// every date the same ("dd.MM.yyyy" before "dd.MM.yy", which reads "05.01.2024" alike, and
// before "d.M.yyyy", which reads it too and "5.1.2024" as well).
inline constexpr std::array<std::string_view, 21> kBankDatePatterns{
    "yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy", "MM/dd/yyyy", "dd-MM-yyyy", "MM-dd-yyyy", "yyyy/MM/dd",
    "yyyyMMdd",   "dd.MM.yy",   "dd/MM/yy",   "MM/dd/yy",   "dd-MM-yy",   "d.M.yyyy",   "d/M/yyyy",
    "M/d/yyyy",   "d.M.yy",     "d/M/yy",     "M/d/yy",     "yyyy-M-d",   "d MMM yyyy", "MMM d, yyyy"};

// The start of the day the text names with `pattern`, in the current calendar and time zone.
// A time after the date (" 14:30", "T14:30:00", " 2:30 PM", "T14:30:00.000+01:00") is allowed
// and left out, unless the pattern reads a time itself. None when it does not read, or the year
// lies outside the years the app takes.
std::optional<Date> readBankDate(std::string_view text, std::string_view pattern);

// Whether a pattern is one ICU can read dates with: its letters are date or time fields, with a
// day of the month, a month and a year among them.
bool isUsableDatePattern(std::string_view pattern);

// Which patterns read a file's dates.
struct DatePatternChoice {
  // The patterns that read every date, one per way of reading them (two that give the same
  // days count once, by the first in kBankDatePatterns). More than one: the file is ambiguous.
  std::vector<std::string> readingAll;
  // The pattern to use: the only one reading all; else the one reading the most (none when no
  // pattern reads any date).
  std::optional<std::string> best;
  bool ambiguous() const { return readingAll.size() > 1; }
};
// `texts` are a file's date cells, each once.
DatePatternChoice detectDatePattern(const std::vector<std::string_view>& texts);

// A file's date cells, each once, with the day each reads as.
using DaysByText = std::unordered_map<std::string_view, std::optional<Date>>;

// How a file's dates are read: with the pattern given, else the one found from them.
struct FileDates {
  std::string pattern;                // empty when no pattern reads any date
  std::vector<std::string> patterns;  // the patterns that read every date
  bool detected = false;              // found, not given
  std::string problem;                // the given pattern is no date pattern
};
// Fills the days of `days` with the pattern it chooses.
FileDates readFileDates(DaysByText& days, const std::optional<std::string>& given);

// A date cell, for the preview and messages: the day as the pattern writes it.
std::string bankDateText(Date day, std::string_view pattern);

}  // namespace brellow
