/*
 * Answers calendar questions by setting an ICU calendar to a moment, reading or changing its
 * fields and turning the result back into a Date. Most functions go through `at`, which sets the
 * time on the calendar `icu_support` hands out; none keeps that reference across a second `at`,
 * but takes plain values out first. `localDate` differs: it builds a Gregorian calendar of its
 * own.
 */
#include "platform/calendar.h"

#include <unicode/gregocal.h>

#include <memory>

#include "platform/clock.h"
#include "platform/icu_support.h"

namespace brellow {

namespace {

// Every function below either answers from a calendar it set itself, or gives back what it got
// when ICU refuses (dates far outside any calendar's range).

icu::Calendar& at(Date d, std::int64_t* micros = nullptr) {
  icu::Calendar& cal = icu_support::calendar();
  const auto t = icu_support::split(d);
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(t.millis, status);
  // ICU's time counts milliseconds, so the microseconds travel beside it. Callers that clear the
  // time of day don't ask for them, which puts a day's start on a whole second.
  if (micros) *micros = t.micros;
  return cal;
}

std::optional<Date> timeOf(icu::Calendar& cal, std::int64_t micros = 0) {
  UErrorCode status = U_ZERO_ERROR;
  // `set` only records fields; the moment is worked out here, so this is where a refusal shows.
  const UDate ms = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::join(ms, micros);
}

int field(icu::Calendar& cal, UCalendarDateFields f) {
  UErrorCode status = U_ZERO_ERROR;
  const int value = cal.get(f, status);
  return U_FAILURE(status) ? 0 : value;
}

void clearTimeOfDay(icu::Calendar& cal) {
  cal.set(UCAL_HOUR_OF_DAY, 0);
  cal.set(UCAL_MINUTE, 0);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
}

Date add(Date d, UCalendarDateFields f, int amount) {
  std::int64_t micros = 0;
  icu::Calendar& cal = at(d, &micros);
  UErrorCode status = U_ZERO_ERROR;
  cal.add(f, amount, status);
  if (U_FAILURE(status)) return d;
  return timeOf(cal, micros).value_or(d);
}

// One running count of local days, so subtracting two works across months and years: 23:59 to
// 00:01 the next day is 1, although two minutes passed.
int julianDay(Date d) { return field(at(d), UCAL_JULIAN_DAY); }

int difference(Date from, Date to, UCalendarDateFields f) {
  icu::Calendar& cal = at(from);
  UErrorCode status = U_ZERO_ERROR;
  // Counts completed steps only: 15 January to 14 March at the same hour is 1 month.
  const int n = cal.fieldDifference(icu_support::split(to).millis, f, status);
  return U_FAILURE(status) ? 0 : n;
}

}  // namespace

DateParts dateParts(Date d) {
  icu::Calendar& cal = at(d);
  // ICU numbers months from 0, hence the 1 added.
  return DateParts{field(cal, UCAL_EXTENDED_YEAR), field(cal, UCAL_MONTH) + 1, field(cal, UCAL_DATE),
                   field(cal, UCAL_HOUR_OF_DAY),   field(cal, UCAL_MINUTE),    field(cal, UCAL_SECOND),
                   field(cal, UCAL_DAY_OF_WEEK)};
}

std::optional<Date> localDate(int year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  // Gregorian whatever the locale's calendar: these fields come from ISO-style text.
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar cal(*icu_support::snapshot().zone, icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return std::nullopt;
  // A new calendar starts at the current time; without this its milliseconds would end up in the
  // result.
  cal.clear();
  cal.set(year, month - 1, 1);
  // ICU would roll 30 February over into March instead of refusing it. The calendar therefore
  // stands on the 1st while the month's length is asked for: in 2023 that is 28, and 30 is turned
  // down.
  if (day > cal.getActualMaximum(UCAL_DATE, status) || U_FAILURE(status)) return std::nullopt;
  cal.set(year, month - 1, day, hour, minute, second);
  const UDate ms = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::join(ms, 0);
}

Date startOfDay(Date d) {
  icu::Calendar& cal = at(d);
  clearTimeOfDay(cal);
  return timeOf(cal).value_or(d);
}

Date startOfToday() { return startOfDay(now()); }

Date startOfTomorrow() { return addDays(startOfToday(), 1); }

Date startOfMonth(Date d) {
  icu::Calendar& cal = at(d);
  cal.set(UCAL_DATE, 1);
  clearTimeOfDay(cal);
  return timeOf(cal).value_or(d);
}

Date startOfYear(Date d) {
  icu::Calendar& cal = at(d);
  cal.set(UCAL_DAY_OF_YEAR, 1);
  clearTimeOfDay(cal);
  return timeOf(cal).value_or(d);
}

int firstWeekday() {
  UErrorCode status = U_ZERO_ERROR;
  const int first = icu_support::calendar().getFirstDayOfWeek(status);
  return U_FAILURE(status) ? UCAL_SUNDAY : first;
}

Date startOfWeek(Date d) {
  const Date day = startOfDay(d);
  // The 7 keeps the remainder from going negative: with Monday (2) first, a Sunday (1) gives (1 -
  // 2 + 7) % 7 = 6 days back. Stepping by calendar days keeps midnight across a clock change.
  const int back = (dateParts(day).weekday - firstWeekday() + 7) % 7;
  return addDays(day, -back);
}

Date addDays(Date d, int days) { return add(d, UCAL_DATE, days); }
Date addMonths(Date d, int months) { return add(d, UCAL_MONTH, months); }
Date addYears(Date d, int years) { return add(d, UCAL_YEAR, years); }

bool isSameDay(Date a, Date b) { return julianDay(a) == julianDay(b); }
bool isToday(Date d) { return daysBetween(now(), d) == 0; }
bool isYesterday(Date d) { return daysBetween(now(), d) == -1; }
bool isTomorrow(Date d) { return daysBetween(now(), d) == 1; }

int daysBetween(Date from, Date to) { return julianDay(to) - julianDay(from); }
int monthsBetween(Date from, Date to) { return difference(from, to, UCAL_MONTH); }
int yearsBetween(Date from, Date to) { return difference(from, to, UCAL_YEAR); }

}  // namespace brellow
