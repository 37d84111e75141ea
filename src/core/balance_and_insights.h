#pragma once

// The balance and the insights built together, from one pass over the transactions.

#include <cstdint>
#include <optional>

#include "core/balance_feed.h"
#include "core/insights.h"

namespace brellow {

struct BalanceAndInsights {
  BalanceState balance;
  Insights insights;
};

// The same states as `buildBalance` and `buildInsights`, reading every transaction once instead of
// once for each: on a large store the reading is most of their time. Throws StoreError.
BalanceAndInsights buildBalanceAndInsights(std::optional<std::int64_t> rowLimit, Metric metric,
                                           std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx,
                                           const AppPreferences& prefs);

}  // namespace brellow
