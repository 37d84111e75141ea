/*
 * Hands each transaction of one walk over the store to both accumulators, then lets each finish
 * its own result; the row limit reaches only the balance, the metric and indexes only the
 * insights.
 */
#include "core/balance_and_insights.h"

namespace brellow {

BalanceAndInsights buildBalanceAndInsights(std::optional<std::int64_t> rowLimit, Metric metric,
                                           std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx,
                                           const AppPreferences& prefs) {
  BalanceScan balance(ctx, prefs);
  InsightsScan insights(metric, yearlyIndex, monthlyIndex, ctx, prefs);
  scanEntryValuesByDate(ctx, std::nullopt, [&](const EntryValues& v) {
    balance.add(v);
    insights.add(v);
  });
  return {balance.finish(rowLimit), insights.finish()};
}

}  // namespace brellow
