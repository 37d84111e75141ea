#pragma once

// The balance card and the line charts over the five periods.

#include <array>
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

// The five charts' net changes and points, built in one pass over the feed's flows, oldest first,
// with no memory per flow: each point is the running net flow of its period up to its date.
class ChartSums {
 public:
  // `transfersInLines`: whether transfer legs move the lines (they do for one account).
  explicit ChartSums(bool transfersInLines);
  // Flows come by date, oldest first; `isTransfer` for the legs of a transfer.
  void add(const Flow& flow, bool isTransfer);
  // The five charts, each with the total card, its change as subtitle and its 31 points.
  std::vector<BalanceChart> charts(const StatsState& card) const;

 private:
  struct Line {
    std::int64_t from = 0;  // the period's first moment
    double change = 0;
    bool started = false;                 // the all period's point dates wait for its oldest line flow
    std::array<std::int64_t, 31> upTo{};  // point dates, oldest first
    std::array<double, 31> values{};
    int next = 0;  // the first point not yet closed
    double running = 0;
  };
  static void close(Line& line, std::int64_t before);

  bool transfersInLines_;
  std::int64_t today_ = 0;
  std::int64_t endOfToday_ = 0;
  std::array<Line, 5> lines_;
};

}  // namespace brellow
