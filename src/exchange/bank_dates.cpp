/*
 * Finds the day a bank's text names and, for a whole column of such texts, the pattern that reads
 * them. readBankDate trims the text, drops a time of day the pattern does not ask for, makes a
 * cheap test of the characters and only then parses. detectDatePattern runs it over the filled
 * texts for each known pattern and compares the days that come out. readFileDates sits on top: it
 * checks a given pattern or detects one, then fills the caller's map through readBankDate. No
 * state is kept between calls.
 */
#include "exchange/bank_dates.h"

#include <algorithm>
#include <map>

#include "editing/input_rules.h"
#include "exchange/text_matching.h"
#include "platform/calendar.h"
#include "platform/date_text.h"

namespace brellow {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Stops after `most` digits, so a longer run leaves its rest for the caller to trip over. An `at`
// at or past the end gives 0, which lets callers pass at + 1 without checking it.
std::size_t digits(std::string_view t, std::size_t at, std::size_t most) {
  std::size_t n = 0;
  while (at + n < t.size() && n < most && isDigit(t[at + n])) ++n;
  return n;
}

// The length of a time of day at the start of `t`: H:mm, optional :ss and fraction, optional
// AM/PM, optional zone (Z, +hh:mm, +hhmm). 0 when it is none.
std::size_t timeLength(std::string_view t) {
  std::size_t at = digits(t, 0, 2);
  // At most two digits were counted, so "123:45" has a '3' where the colon must stand and is no
  // time.
  if (at == 0 || at >= t.size() || t[at] != ':') return 0;
  std::size_t n = digits(t, at + 1, 2);
  if (n != 2) return 0;
  at += 1 + n;
  if (at < t.size() && t[at] == ':') {
    n = digits(t, at + 1, 2);
    if (n != 2) return 0;
    at += 1 + n;
    if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
      n = digits(t, at + 1, 9);
      if (n == 0) return 0;
      at += 1 + n;
    }
  }
  // `marker` runs ahead over the spaces while `at` stays: they count only when AM or PM follows.
  // "2:30 PM" gives 7, but "14:30 " gives 5, and the caller sees that something is left over.
  std::size_t marker = at;
  while (marker < t.size() && t[marker] == ' ') ++marker;
  if (marker + 1 < t.size() && (t[marker] == 'A' || t[marker] == 'P' || t[marker] == 'a' || t[marker] == 'p') &&
      (t[marker + 1] == 'M' || t[marker + 1] == 'm'))
    at = marker + 2;
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    n = digits(t, at + 1, 2);
    if (n != 2) return 0;
    // Past the sign and the hours. "+01:00" and "+0100" both go on with two digits of minutes;
    // "+01" alone makes the whole text no time.
    std::size_t zone = at + 3;
    if (zone < t.size() && t[zone] == ':') ++zone;
    if (digits(t, zone, 2) != 2) return 0;
    at = zone + 2;
  }
  return at;
}

// The text without a time of day after its date, when it has one.
std::string_view withoutTime(std::string_view text) {
  // Cuts only where the entire rest is a time. "5 Jan 2024 14:30" passes over its first two
  // spaces, as "Jan 2024 14:30" and "2024 14:30" are no times, and becomes "5 Jan 2024". Starting
  // at 1 keeps the result from being empty.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != ' ' && text[i] != 'T') continue;
    const std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && timeLength(rest) == rest.size()) return text.substr(0, i);
  }
  return text;
}

// Letters inside quotes are literal text, so "dd.MM.yyyy 'h'" reads no time.
bool readsTime(std::string_view pattern) {
  bool quoted = false;
  for (char c : pattern) {
    if (c == '\'') quoted = !quoted;
    if (!quoted && std::string_view("HhKkmsSaA").find(c) != std::string_view::npos) return true;
  }
  return false;
}

// A quick test before ICU: the text has the pattern's separators (its characters that are not
// letters) in the same order, and no letters where the pattern has only number fields.
bool mayRead(std::string_view text, std::string_view pattern) {
  // Three M's in a row stand for a month's name, so letters are then let through: "MMM d, yyyy"
  // may read "Jan 5, 2024".
  bool patternHasText = false;
  for (char c : pattern)
    if (c == 'M' && pattern.find("MMM") != std::string_view::npos) patternHasText = true;
  std::size_t at = 0;
  for (char c : pattern) {
    if (isLetter(c) || c == '\'') continue;
    // Each separator is sought behind the one before, so repeats count: "05.01" fails "dd.MM.yyyy"
    // at the second dot. What stands between them is left to the parser.
    at = text.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  if (!patternHasText)
    for (char c : text)
      if (isLetter(c)) return false;
  return true;
}

}  // namespace

// Quotes must close, and letters outside them must be in the list below. "MM/yyyy" fails for want
// of a day; 'D' is an allowed letter but does not count as the day of the month.
bool isUsableDatePattern(std::string_view pattern) {
  if (pattern.empty() || pattern.size() > 64) return false;
  bool quoted = false, day = false, month = false, year = false;
  for (char c : pattern) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted || !isLetter(c)) continue;
    if (std::string_view("GyYuUrQqMLlwWdDFgEecaHhKkmsSAzZOvVXx").find(c) == std::string_view::npos) return false;
    day = day || c == 'd';
    month = month || c == 'M' || c == 'L';
    year = year || c == 'y' || c == 'u';
  }
  return !quoted && day && month && year;
}

std::optional<Date> readBankDate(std::string_view text, std::string_view pattern) {
  text = trimmedText(text);
  if (text.empty()) return std::nullopt;
  const bool withTime = readsTime(pattern);
  // A pattern with time fields, such as "dd.MM.yyyy HH:mm", needs the time left in the text; its
  // result is taken back to the start of the day further down.
  if (!withTime) text = withoutTime(text);
  if (!mayRead(text, pattern)) return std::nullopt;
  const std::optional<Date> read = parsePattern(text, pattern);
  if (!read) return std::nullopt;
  const Date day = withTime ? startOfDay(*read) : *read;
  if (!isDateInAcceptedRange(day)) return std::nullopt;
  return day;
}

// "01/02/2024" alone is ambiguous: "dd/MM/yyyy" gives 1 February and "MM/dd/yyyy" 2 January, while
// "d/M/yyyy" repeats the first one's days and is skipped. With "13/02/2024" added, the month-first
// pattern reads one of two and drops out.
DatePatternChoice detectDatePattern(const std::vector<std::string_view>& texts) {
  DatePatternChoice choice;
  std::size_t filled = 0;
  for (std::string_view t : texts)
    if (!trimmedText(t).empty()) ++filled;
  // Each pattern's days for the texts, to tell two readings of the same days from two readings.
  std::vector<std::vector<Date>> readings;
  std::size_t bestCount = 0;
  for (std::string_view pattern : kBankDatePatterns) {
    std::vector<Date> days;
    days.reserve(texts.size());
    std::size_t count = 0;
    for (std::string_view t : texts) {
      if (trimmedText(t).empty()) continue;
      const std::optional<Date> day = readBankDate(t, pattern);
      // The placeholder for an unread text never reaches `readings`: such a pattern's count falls
      // short of `filled`, and the list is dropped below.
      days.push_back(day.value_or(Date{}));
      if (day) ++count;
    }
    // Strictly more, so on a tie the earlier pattern stays.
    if (count > bestCount) {
      bestCount = count;
      choice.best = std::string(pattern);
    }
    // The test for 0 matters when all texts are blank: `filled` is then 0 as well, and every
    // pattern would seem to read everything.
    if (count == 0 || count != filled) continue;
    bool seen = false;
    for (const auto& r : readings) seen = seen || r == days;
    if (seen) continue;
    readings.push_back(std::move(days));
    choice.readingAll.emplace_back(pattern);
  }
  if (!choice.readingAll.empty()) choice.best = choice.readingAll.front();
  return choice;
}

// An unusable given pattern returns with `problem` set before the days are touched. A usable one
// is taken even if it reads none of the texts, which then stay without a day.
FileDates readFileDates(DaysByText& days, const std::optional<std::string>& given) {
  FileDates out;
  if (given) {
    if (!isUsableDatePattern(*given)) {
      out.problem = "the date format " + *given + " is not a date pattern (such as dd.MM.yyyy)";
      return out;
    }
    out.pattern = *given;
    out.patterns = {*given};
  } else {
    std::vector<std::string_view> texts;
    texts.reserve(days.size());
    for (const auto& [t, _] : days) texts.push_back(t);
    std::sort(texts.begin(), texts.end());  // the same choice whatever the hash order
    DatePatternChoice choice = detectDatePattern(texts);
    out.detected = true;
    out.pattern = choice.best.value_or("");
    out.patterns = std::move(choice.readingAll);
  }
  if (!out.pattern.empty())
    for (auto& [t, day] : days) day = readBankDate(t, out.pattern);
  return out;
}

std::string bankDateText(Date day, std::string_view pattern) { return formatPattern(day, pattern); }

}  // namespace brellow
