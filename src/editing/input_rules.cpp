#include "editing/input_rules.h"

#include "platform/calendar.h"

namespace brellow {

bool isDateInAcceptedRange(Date date) {
  const int year = dateParts(date).year;
  return year >= kEarliestYear && year <= kLatestYear;
}

}  // namespace brellow
