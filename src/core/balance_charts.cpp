/*
 * Turns money flows into a 31-point line for each chart period, beside the amount for the balance
 * card. The constructor sets where the lines begin, add accumulates flows in a single pass, and
 * charts copies the results out with the card attached. Flows are not kept, so they must arrive
 * oldest first: a point is frozen once a later flow goes by.
 */
#include "core/balance_charts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/money.h"
#include "core/recurrence.h"
#include "platform/calendar.h"

namespace brellow {
namespace {

constexpr int kLastPoint = 30;

// How far back point k lies, as a date, for each k (0 = today).
std::array<Date, kLastPoint + 1> pointDates(Period period, Date today, std::int64_t oldestMicros) {
  std::array<Date, kLastPoint + 1> dates{};
  double allStep = 12;
  if (period == Period::all) {
    const int days = daysBetween(startOfDay(dateFromMicros(oldestMicros)), today);
    // The reach is at least 360 days: a 90-day history still gets steps of 12 days, while one of
    // 900 days gets steps of 30.
    allStep = static_cast<double>(std::max(days, 360)) / kLastPoint;
  }
  for (int k = 0; k <= kLastPoint; ++k) {
    switch (period) {
      case Period::weekly:
        dates[k] = today - std::chrono::hours(6 * k);
        break;
      case Period::monthly:
        dates[k] = addDays(today, -k);
        break;
      case Period::quarterly:
        dates[k] = addDays(today, -3 * k);
        break;
      case Period::yearly:
        dates[k] = addDays(today, -12 * k);
        break;
      case Period::all:
        dates[k] = addDays(today, -static_cast<int>(std::floor(allStep * k)));
        break;
    }
  }
  return dates;
}

}  // namespace

StatsState balanceStats(const Account* selected, const std::vector<Account*>& activeAccounts,
                        const Currency* feedCurrency) {
  StatsState s;
  if (selected) {
    s.amount = selected->balance();
  } else {
    for (const Account* a : activeAccounts) s.amount += convert(a->balance(), a->currency(), feedCurrency);
  }
  s.currencyCode = feedCurrency ? feedCurrency->code() : std::string(kFallbackCurrencyCode);
  s.isShortSymbol = feedCurrency && feedCurrency->isShortSymbol();
  return s;
}

ChartSums::ChartSums(bool transfersInLines) : transfersInLines_(transfersInLines) {
  const Date today = startOfToday();
  today_ = microsOf(today);
  // Today's point takes everything up to the end of today; the others what is not later than them.
  endOfToday_ = microsOf(addDays(today, 1)) - 1;
  for (std::size_t i = 0; i < kPeriods.size(); ++i) {
    Line& line = lines_[i];
    const Period p = kPeriods[i];
    if (p == Period::all) {
      // It begins on the day of the oldest transaction: every flow is in it.
      line.from = std::numeric_limits<std::int64_t>::min();
      // Its point times depend on the oldest line flow, so `started` stays false until add meets
      // one.
      continue;
    }
    line.from = microsOf(periodStart(p, std::nullopt));
    const auto dates = pointDates(p, today, 0);
    // k counts back from today while `upTo` runs oldest to newest, the order in which close walks
    // it.
    for (int k = 0; k <= kLastPoint; ++k) line.upTo[kLastPoint - k] = k == 0 ? endOfToday_ : microsOf(dates[k]);
    line.started = true;
  }
}

// Freezes the open points earlier than `before`. The comparison is strict, so a flow counts in a
// point at its own time: with points at 10 and 20, and flows of 5 at 10 and 3 at 15, they read 5
// and 8.
void ChartSums::close(Line& line, std::int64_t before) {
  while (line.next <= kLastPoint && line.upTo[line.next] < before) line.values[line.next++] = line.running;
}

void ChartSums::add(const Flow& flow, bool isTransfer) {
  const bool inLines = transfersInLines_ || !isTransfer;
  for (std::size_t i = 0; i < kPeriods.size(); ++i) {
    Line& line = lines_[i];
    if (flow.micros < line.from) continue;
    // Transfers count here even when the line leaves them out, so the change can differ from the
    // line's last value.
    line.change += flow.amount;
    if (!inLines) continue;
    if (!line.started) {
      // The all chart reaches back to its oldest line flow, this one.
      const auto dates = pointDates(Period::all, dateFromMicros(today_), flow.micros);
      for (int k = 0; k <= kLastPoint; ++k) line.upTo[kLastPoint - k] = k == 0 ? endOfToday_ : microsOf(dates[k]);
      line.started = true;
    }
    close(line, flow.micros);
    line.running += flow.amount;
  }
}

std::vector<BalanceChart> ChartSums::charts(const StatsState& card) const {
  std::vector<BalanceChart> out;
  out.reserve(kPeriods.size());
  for (std::size_t i = 0; i < kPeriods.size(); ++i) {
    // A copy, so the sums themselves stay open for more flows; closing it up to the maximum gives
    // the remaining points the final running total.
    Line line = lines_[i];
    close(line, std::numeric_limits<std::int64_t>::max());
    BalanceChart chart{kPeriods[i], card, {}};
    chart.points.reserve(kLastPoint + 1);
    for (int k = 0; k <= kLastPoint; ++k) chart.points.push_back(ChartPoint{k, line.values[k], std::nullopt});
    chart.stats.subtitle = line.change;
    chart.stats.subtitleOpacity = kPeriods[i] == Period::all ? 0.0 : 1.0;
    out.push_back(std::move(chart));
  }
  return out;
}

}  // namespace brellow
