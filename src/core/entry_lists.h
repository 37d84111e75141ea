#pragma once

// The list of one category's transactions (or of the whole metric) and the search.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/view_states.h"
#include "records/preference_keys.h"

namespace brellow {

// Throws StoreError when the store cannot be read.
EntryListState buildEntryList(Period period, const std::optional<Uuid>& id, std::int64_t index, Context& ctx,
                              const AppPreferences& prefs);

// Whether the note, the category name or the amount as money text contains `lowercasedQuery`.
bool matchesSearch(const Entry& entry, const std::string& lowercasedQuery, bool displayCoins);

// The sections of every transaction that matches the (trimmed) query. Throws StoreError.
std::vector<EntrySection> searchEntries(const std::string& query, bool displayCoins, Context& ctx);

}  // namespace brellow
