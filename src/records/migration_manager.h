#pragma once

// One-time repairs of stored data. Each runs until it has succeeded once, which its flag in
// the preferences and a mark in the store record (either one is enough to skip it, so losing
// the preferences repeats nothing); a failed one logs why and tries again next time.

#include <cstddef>

#include "platform/object_store.h"
#include "records/preference_keys.h"

namespace brellow {

struct MigrationManager {
  // A store with this many currencies or more holds duplicates: the default list is shorter.
  static constexpr std::size_t kDoubledCurrenciesThreshold = 180;

  // Merges currencies of equal code into the one most entries use; the others' entries and
  // accounts move to it before they are deleted. Makes the locale's currency (or the dollar)
  // main and selected when no currency is main. Runs even when done if `force` is set.
  static void removeDoubledCurrencies(Context& ctx, AppPreferences& prefs, bool force);
  // Gives every entry, category and account a new id, logging each.
  static void assignIDs(Context& ctx, AppPreferences& prefs);
  // Marks the id repair done without running it: for a store whose records come from the cloud,
  // where new ids would part this device's records from the other devices' copies.
  static void skipAssignIDs(Context& ctx, AppPreferences& prefs);
  // Clears recurrence words that carry the expiry marker.
  static void removeExpiredRecurrings(Context& ctx, AppPreferences& prefs);
  // In a Ukrainian locale, dollar and euro amounts show short symbols.
  static void adjustCurrencySymbols(Context& ctx, AppPreferences& prefs);

  // Leaves exactly one main currency when a sync or an older version left several: a selected
  // one before an unselected one, then the first by code, then by store key. Runs at every
  // start, since a sync can bring a second main currency at any time.
  static void keepOneMainCurrency(Context& ctx);

  // The start-up sequence: the four above in order, the first one not forced and followed by
  // keepOneMainCurrency. Nothing runs on a store open read-only (one log line says so).
  static void runAll(Context& ctx, AppPreferences& prefs);
};

}  // namespace brellow
