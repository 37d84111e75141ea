#pragma once

// Dates of a test, in the current time zone.

#include "platform/date.h"

namespace brellow::test {

// A local time; the test fails on a time that does not exist.
Date at(int year, int month, int day, int hour = 0, int minute = 0);

// Noon of a day, well away from the edges where zones and daylight saving move dates.
inline Date day(int year, int month, int dayOfMonth) { return at(year, month, dayOfMonth, 12); }

}  // namespace brellow::test
