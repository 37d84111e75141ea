// Placeholder until the recurrence rules land: nothing repeats yet.
#include "core/recurrence.h"

#include "platform/calendar.h"
#include "platform/strings.h"

namespace brellow {

std::string displayName(Recurring r) { return localized(std::string(word(r))); }
std::string shortLabel(Period p) { return localized(std::string(word(p))); }
Date nextOccurrence(Date date, const std::optional<std::string>&) { return addYears(date, 1); }
Date periodStart(Period, Context&) { return startOfToday(); }
void materializeRecurringEntries(Container&) {}

}  // namespace brellow
