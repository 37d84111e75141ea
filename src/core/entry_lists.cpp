// Placeholder until the entry lists and search land: empty lists.
#include "core/entry_lists.h"

namespace brellow {

EntryListState buildEntryList(Period period, const std::optional<Uuid>& id, std::int64_t, Context&,
                              const AppPreferences&) {
  EntryListState s;
  s.id = id;
  s.period = period;
  return s;
}
bool matchesSearch(const Entry&, const std::string&, bool) { return false; }
std::vector<EntrySection> searchEntries(const std::string&, bool, Context&) { return {}; }

}  // namespace brellow
