#pragma once

// Calendar arithmetic in the current locale's calendar and the process time zone.
// "Today" is the day that holds now() of the process clock.

#include <optional>

#include "platform/date.h"

namespace brellow {

struct DateParts {
  int year = 0;
  int month = 0;  // 1 to 12 in the Gregorian calendar
  int day = 0;    // of the month
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 1 = Sunday ... 7 = Saturday
};

DateParts dateParts(Date d);

// A local time from Gregorian fields (month 1 to 12) in the current time zone; none when a
// field is out of range (30 February, hour 24). A wall time skipped by a clock change moves on.
std::optional<Date> localDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

Date startOfDay(Date d);
Date startOfToday();
Date startOfTomorrow();
Date startOfMonth(Date d);
Date startOfYear(Date d);
Date startOfWeek(Date d);  // on the locale's first day of the week
int firstWeekday();        // 1 = Sunday ... 7 = Saturday

// The wall-clock time of day stays across clock changes. Adding months or years keeps the day
// of the month where it exists and otherwise takes the month's last day (31 Jan + 1 month =
// 28 or 29 Feb).
Date addDays(Date d, int days);
Date addMonths(Date d, int months);
Date addYears(Date d, int years);

bool isSameDay(Date a, Date b);
bool isToday(Date d);
bool isYesterday(Date d);
bool isTomorrow(Date d);

// Calendar days from the day of `from` to the day of `to` (negative when `to` is earlier),
// whatever the times of day.
int daysBetween(Date from, Date to);
// Whole months or years from `from` to `to` as the calendar counts them.
int monthsBetween(Date from, Date to);
int yearsBetween(Date from, Date to);

}  // namespace brellow
