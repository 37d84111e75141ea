#pragma once

// The balance screen: the feed of transactions by day, its paging, and the section and row
// builders that the lists, the search and the recurrings share.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view_states.h"
#include "platform/uuid.h"
#include "records/preference_keys.h"
#include "records/queries.h"

namespace brellow {

inline constexpr std::int64_t kFeedPageSize = 20;

// The balance charts from one pass over the transactions' values, oldest first, which it may
// share with other builders; the feed's first rows are fetched when it finishes. Throws StoreError.
class BalanceScan {
 public:
  BalanceScan(Context& ctx, const AppPreferences& prefs);
  ~BalanceScan();
  BalanceScan(const BalanceScan&) = delete;
  BalanceScan& operator=(const BalanceScan&) = delete;
  // Every transaction's values, oldest first and then by key, as the scan by date gives them.
  void add(const EntryValues& values);
  BalanceState finish(std::optional<std::int64_t> rowLimit);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The balance state: charts and sections, at most `rowLimit` transactions in the feed.
// Throws StoreError when the store cannot be read.
BalanceState buildBalance(std::optional<std::int64_t> rowLimit, Context& ctx, const AppPreferences& prefs);

struct FeedPage {
  std::vector<EntrySection> sections;
  std::int64_t rowLimit = 0;
};
// The feed grown by one page from `currentCount` transactions. Throws StoreError.
FeedPage addFeedRows(std::int64_t currentCount, Context& ctx, const AppPreferences& prefs);

// The feed's transactions, newest first: of the account, or of no account and the active ones.
std::vector<Entry*> feedEntries(const Account* selected, std::optional<std::int64_t> limit, Context& ctx);

// Sections by day, newest first; `kind` is "balance", "account", "expense", "income" or "search".
std::vector<EntrySection> buildSections(const std::vector<Entry*>& entries, const Currency* currency,
                                        std::string_view kind);
EntrySection buildSection(Date day, const std::vector<Entry*>& entries, const std::vector<Entry*>* unfiltered,
                          std::string_view kind, const Currency* currency);
EntryRow buildRow(const Entry& entry);

// What a row shows of a transaction, from its record or from its stored values.
struct RowSource {
  Uuid id;
  double amount = 0;
  const Category* category = nullptr;
  const Account* account = nullptr;
  const Currency* currency = nullptr;
  // Set for a transfer's destination leg: the source leg's account, which may be none.
  std::optional<const Account*> sourceLegAccount;
  // Set for a transfer's source leg: the destination leg's account, which may be none.
  std::optional<const Account*> destinationLegAccount;
  std::optional<std::string_view> note;
  bool isRecurring = false;
  CategoryType type = CategoryType::other;  // the entry's own `type`; other for none
};
EntryRow buildRow(const RowSource& source);

}  // namespace brellow
