#include "core/balance_charts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "core/money.h"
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

std::vector<ChartPoint> chartPoints(std::span<const Flow> flows, Period period) {
  const Date today = startOfToday();
  const std::int64_t oldest = flows.empty() ? microsOf(addYears(today, -1)) : flows.back().micros;
  const auto dates = pointDates(period, today, oldest);
  // Today's point takes everything up to the end of today; the others what is not later than them.
  const std::int64_t endOfToday = microsOf(addDays(today, 1)) - 1;

  // One walk from the oldest flow forward, the points taken oldest first.
  std::vector<ChartPoint> points(kLastPoint + 1);
  double running = 0;
  std::size_t next = flows.size();
  for (int k = kLastPoint; k >= 0; --k) {
    const std::int64_t upTo = k == 0 ? endOfToday : microsOf(dates[k]);
    while (next > 0 && flows[next - 1].micros <= upTo) running += flows[--next].amount;
    points[kLastPoint - k] = ChartPoint{kLastPoint - k, running, std::nullopt};
  }
  return points;
}

}  // namespace brellow
