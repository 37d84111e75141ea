#pragma once

// The balance card and the line charts over the five periods.

#include <vector>

#include "core/view_states.h"

namespace brellow {

// The total card: the selected account's balance, or the active accounts' balances converted.
StatsState balanceStats(const Account* selected, const std::vector<Account*>& activeAccounts,
                        const Currency* feedCurrency);

// 31 points of running net flow over the period, oldest (index 0) to today (index 30).
// `entries` are newest first.
std::vector<ChartPoint> chartPoints(const std::vector<Entry*>& entries, const Currency* feedCurrency, Period period);

}  // namespace brellow
