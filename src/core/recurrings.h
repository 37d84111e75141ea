#pragma once

// The recurrings screen: what repeats, when it is next due, and what it adds up to.

#include "core/view_states.h"
#include "records/preference_keys.h"

namespace brellow {

// Throws StoreError when the store cannot be read.
RecurringsState buildRecurrings(Context& ctx, const AppPreferences& prefs);
EntryRow recurringRow(const Entry& entry);

}  // namespace brellow
