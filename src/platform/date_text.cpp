/*
 * Turns dates into text, and a few texts back into dates, through ICU formatters kept separately
 * for each thread. The public functions choose a pattern or style, get a formatter from the cache
 * under a string key, and run it on the millisecond part of the date. The start of the key tells
 * the kind of formatter, so two kinds made from the same pattern stay apart. cache() empties
 * everything once the locale or zone generation has moved, so a formatter pointer must not be kept
 * beyond the call that fetched it. ICU failures come back as empty text or none.
 */
#include "platform/date_text.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <cctype>
#include <memory>
#include <unordered_map>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/icu_support.h"
#include "platform/locale.h"

namespace brellow {

using icu_support::fromUtf8;
using icu_support::toUtf8;

namespace {

// Date formatters are not safe to share between threads and costly to build, so every thread
// keeps its own, dropped when the locale or time zone changes.
struct DateFormatCache {
  // Zero means never filled: snapshot() hands out generations from 1 up, so the first cache() call
  // on a thread takes the reset branch.
  std::uint64_t generation = 0;
  std::unordered_map<std::string, std::unique_ptr<icu::DateFormat>> formats;
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
};

// Callers' patterns become keys, so the map needs a bound. The test is "greater than" and runs
// before an insert: the map can reach 257 entries, and the next cache() call then drops them all.
constexpr std::size_t kCacheLimit = 256;

DateFormatCache& cache() {
  thread_local DateFormatCache c;
  const auto& now = icu_support::snapshot();
  // Outgrowing the limit drops the generator and the relative formatter too, not just the map.
  if (c.generation != now.generation || c.formats.size() > kCacheLimit) {
    c.generation = now.generation;
    c.formats.clear();
    c.generator.reset();
    c.relative.reset();
  }
  return c;
}

using Factory = std::unique_ptr<icu::DateFormat> (*)(const icu::UnicodeString& pattern);

// The formatter stored under `key`, made from `pattern` on first use and set to the current zone.
icu::DateFormat* formatter(const std::string& key, const icu::UnicodeString& pattern, Factory make) {
  // The map holds the formatters through unique_ptr, so a rehash on insert leaves the returned
  // pointer valid; only clearing the cache ends it.
  DateFormatCache& c = cache();
  auto found = c.formats.find(key);
  if (found == c.formats.end()) {
    std::unique_ptr<icu::DateFormat> format = make(pattern);
    // A failed build is not stored, so the next call with this key tries again.
    if (!format) return nullptr;
    format->setTimeZone(*icu_support::snapshot().zone);
    found = c.formats.emplace(key, std::move(format)).first;
  }
  return found->second.get();
}

std::unique_ptr<icu::DateFormat> withPattern(const icu::UnicodeString& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icu_support::locale(), status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

// Not lenient means that fields out of range fail instead of rolling over: "2026/02/30" is refused
// rather than read as March 2.
std::unique_ptr<icu::DateFormat> strictPattern(const icu::UnicodeString& pattern) {
  auto format = withPattern(pattern);
  if (format) format->setLenient(false);
  return format;
}

// Takes a pattern only to fit Factory; the style comes from the locale, so the caller passes an
// empty one.
std::unique_ptr<icu::DateFormat> mediumDate(const icu::UnicodeString&) {
  return std::unique_ptr<icu::DateFormat>(
      icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu_support::locale()));
}

std::unique_ptr<icu::DateFormat> isoFormat(const icu::UnicodeString& pattern) {
  // Gregorian fields and ASCII digits whatever the user's locale.
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

// Accepts the null that formatter() returns on failure, so callers can pass its result straight
// in. The part of the date below a millisecond is not used.
std::string formatWith(icu::DateFormat* format, Date d) {
  if (!format) return {};
  icu::UnicodeString out;
  format->format(icu_support::split(d).millis, out);
  return toUtf8(out);
}

icu::RelativeDateTimeFormatter* relativeFormatter() {
  DateFormatCache& c = cache();
  // Kept until cache() resets it. When the build fails the field stays null and a later call tries
  // again.
  if (!c.relative) {
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::RelativeDateTimeFormatter>(icu_support::locale(), nullptr, UDAT_STYLE_LONG,
                                                                 UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return nullptr;
    c.relative = std::move(made);
  }
  return c.relative.get();
}

// The locale's own word for a day near today ("yesterday", "vorgestern"), or empty.
std::string relativeDayWord(int daysFromToday) {
  static constexpr UDateDirection kDirections[] = {UDAT_DIRECTION_LAST_2, UDAT_DIRECTION_LAST, UDAT_DIRECTION_THIS,
                                                   UDAT_DIRECTION_NEXT, UDAT_DIRECTION_NEXT_2};
  // The bounds guard the table index below: -2 to 2 becomes 0 to 4, so -1 picks entry 1,
  // UDAT_DIRECTION_LAST, "yesterday".
  if (daysFromToday < -2 || daysFromToday > 2) return {};
  icu::RelativeDateTimeFormatter* relative = relativeFormatter();
  if (!relative) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  relative->format(kDirections[daysFromToday + 2], UDAT_ABSOLUTE_DAY, out, status);
  return U_FAILURE(status) ? std::string() : toUtf8(out);
}

// Reads exactly `count` digits from `at`; "2026" builds up as 2, 20, 202, 2026. The length is
// tested before any character is read. On a non-digit `value` is left partly filled, so it counts
// only when the result is true.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string formatSkeleton(Date d, std::string_view skeleton) {
  const std::string key = "s" + std::string(skeleton);
  DateFormatCache& c = cache();
  // Looked up here before formatter() does the same, because on a hit the search for the best
  // pattern, and the generator it needs, can be skipped.
  auto found = c.formats.find(key);
  if (found != c.formats.end()) return formatWith(found->second.get(), d);
  UErrorCode status = U_ZERO_ERROR;
  if (!c.generator) {
    c.generator.reset(icu::DateTimePatternGenerator::createInstance(icu_support::locale(), status));
    if (U_FAILURE(status)) {
      c.generator.reset();
      return {};
    }
  }
  const icu::UnicodeString pattern = c.generator->getBestPattern(fromUtf8(skeleton), status);
  if (U_FAILURE(status)) return {};
  return formatWith(formatter(key, pattern, withPattern), d);
}

std::string formatPattern(Date d, std::string_view pattern) {
  return formatWith(formatter("p" + std::string(pattern), fromUtf8(pattern), withPattern), d);
}

std::optional<Date> parsePattern(std::string_view text, std::string_view pattern) {
  // The capital "P" keeps strict formatters apart from the "p" ones of formatPattern, which may
  // hold the same pattern without being strict.
  icu::DateFormat* format = formatter("P" + std::string(pattern), fromUtf8(pattern), strictPattern);
  if (!format) return std::nullopt;
  const icu::UnicodeString u = fromUtf8(text);
  icu::ParsePosition position(0);
  const UDate ms = format->parse(u, position);
  // The whole text must be consumed: "2026/12/14x" under "yyyy/MM/dd" stops at 10 of 11 characters
  // and gives none.
  if (u.isEmpty() || position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
  return icu_support::join(ms, 0);
}

std::string relativeDateText(Date d) {
  // ICU's own relative date style counts from the system clock; the app's clock decides here.
  if (std::string word = relativeDayWord(daysBetween(now(), d)); !word.empty()) return word;
  return formatWith(formatter("medium", {}, mediumDate), d);
}

// Where the language yields no word, this is tomorrow's medium date.
std::string tomorrowText() { return relativeDateText(addDays(now(), 1)); }

std::string relativeTimeText(Date d, Date relativeTo) {
  static constexpr struct {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
  } kUnits[] = {{UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
                {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
                {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
                {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
  icu::RelativeDateTimeFormatter* relative = relativeFormatter();
  if (!relative) return {};
  icu::Calendar& cal = icu_support::calendar();
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(icu_support::split(relativeTo).millis, status);
  const UDate target = icu_support::split(d).millis;
  int amount = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  // Each difference moves the calendar on by the whole units it counted, so the next unit
  // measures only what is left.
  for (const auto& u : kUnits) {
    // The sign follows the direction, negative when the target is earlier. From Dec 14 12:00 to
    // Dec 17 13:00, year, month and week give 0 and day gives 3; the loop ends there and the odd
    // hour is dropped.
    const int n = cal.fieldDifference(target, u.field, status);
    if (U_FAILURE(status)) return {};
    if (n != 0) {
      amount = n;
      unit = u.unit;
      break;
    }
  }
  icu::UnicodeString out;
  // formatNumeric keeps the number, "in 1 day", where format() could answer "tomorrow". With no
  // difference at all the initial 0 seconds are used.
  relative->formatNumeric(amount, unit, out, status);
  return U_FAILURE(status) ? std::string() : toUtf8(out);
}

std::string dayLabel(Date day) {
  const int fromToday = daysBetween(now(), day);
  std::string text;
  // Tomorrow, with fromToday 1, gets no relative word here but its weekday and date.
  if (fromToday == 0 || fromToday == -1) {
    text = relativeDateText(day);
  } else if (startOfYear(day) == startOfYear(now())) {
    text = formatSkeleton(day, "EEEEMMMd");
  } else {
    text = formatSkeleton(day, "EEEEMMMdyyyy");
  }
  return upperFirst(text);
}

// "uuuu" is a signed year that needs no era, and "xxx" writes a zero offset as "+00:00", not "Z".
std::string isoDateText(Date d) { return formatWith(formatter("iso", u"uuuu-MM-dd'T'HH:mm:ss.SSSxxx", isoFormat), d); }

std::optional<Date> parseLocalDateTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The order matters: the size test must come before text[4] and text[7] are read.
  if (!readDigits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !readDigits(text, 5, 2, month) ||
      text[7] != '-' || !readDigits(text, 8, 2, day)) {
    return std::nullopt;
  }
  if (text.size() > 10) {
    if (text.size() < 16 || text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute)) {
      return std::nullopt;
    }
    // With the tests above, only lengths 10, 16 and 19 pass, so a trailing zone or fraction is
    // refused.
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !readDigits(text, 17, 2, second))) {
      return std::nullopt;
    }
  }
  // Only the shape has been checked so far; a month of 13 reaches localDate as a plain number.
  return localDate(year, month, day, hour, minute, second);
}

}  // namespace brellow
