// Placeholder until the balance feed lands: empty states.
#include "core/balance_feed.h"

namespace brellow {

BalanceState buildBalance(std::optional<std::int64_t> rowLimit, Context&, const AppPreferences&) {
  BalanceState s;
  s.rowLimit = rowLimit;
  return s;
}
FeedPage addFeedRows(std::int64_t currentCount, Context&, const AppPreferences&) {
  return {{}, currentCount + kFeedPageSize};
}
std::vector<Entry*> feedEntries(const Account*, std::optional<std::int64_t>, Context&) { return {}; }
std::vector<EntrySection> buildSections(const std::vector<Entry*>&, const Currency*, std::string_view) { return {}; }
EntrySection buildSection(Date day, const std::vector<Entry*>&, const std::vector<Entry*>*, std::string_view,
                          const Currency*) {
  EntrySection s;
  s.date = day;
  return s;
}
EntryRow buildRow(const Entry& entry) {
  EntryRow r;
  r.id = entry.id();
  return r;
}

}  // namespace brellow
