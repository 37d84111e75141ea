/*
 * Builds a local Date for tests; a time that does not exist records a test failure and yields a
 * default Date, so the test runs on.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"

namespace brellow::test {

Date at(int year, int month, int day, int hour, int minute) {
  auto d = localDate(year, month, day, hour, minute);
  EXPECT_TRUE(d.has_value()) << year << "-" << month << "-" << day;
  return d.value_or(Date{});
}

}  // namespace brellow::test
