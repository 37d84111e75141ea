#pragma once

// Repetitions and periods: the next occurrence of a repeating transaction, the first day of a
// chart period, and the pass that turns due repetitions into transactions of their own.

#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "platform/object_store.h"
#include "records/kinds.h"

namespace brellow {

inline constexpr std::string_view kExpiredSuffix = "-expired";

std::string displayName(Recurring r);  // "Weekly", ...; localized
std::string shortLabel(Period p);      // "1W", "1M", "1Q", "1Y", "All"; localized

// The date one repetition after `date`; the expiry suffix is ignored, no word means a year.
Date nextOccurrence(Date date, const std::optional<std::string>& recurring);

// The first day of the period's span, which ends today; for `all`, the day of the oldest
// transaction (today when there is none or the store cannot be read).
Date periodStart(Period period, Context& ctx);
// The same with the oldest transaction's date already known (none: no transactions).
Date periodStart(Period period, std::optional<Date> oldestEntryDate);

// Creates the due copies of every repeating transaction on a fresh context of the container,
// moves the repeating ones forward and keeps account balances in step; logs and gives up on
// a store failure.
void materializeRecurringEntries(Container& container);

}  // namespace brellow
