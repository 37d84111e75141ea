#pragma once

// The balance card and the line charts over the five periods.

#include <cstdint>
#include <span>
#include <vector>

#include "core/view_states.h"

namespace brellow {

// The total card: the selected account's balance, or the active accounts' balances converted.
StatsState balanceStats(const Account* selected, const std::vector<Account*>& activeAccounts,
                        const Currency* feedCurrency);

// An entry reduced to what the charts read: its date and its signed amount in the feed currency.
struct Flow {
  std::int64_t micros = 0;
  double amount = 0;
};
// 31 points of running net flow over the period, oldest (index 0) to today (index 30), over
// flows newest first.
std::vector<ChartPoint> chartPoints(std::span<const Flow> flows, Period period);

}  // namespace brellow
