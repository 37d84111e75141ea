// Placeholder until the recurrings overview lands: the initial state.
#include "core/recurrings.h"

namespace brellow {

RecurringsState buildRecurrings(Context&, const AppPreferences& prefs) {
  RecurringsState s;
  s.period = prefs.recurringPeriod();
  return s;
}
EntryRow recurringRow(const Entry& entry) {
  EntryRow r;
  r.id = entry.id();
  return r;
}

}  // namespace brellow
