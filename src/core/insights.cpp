// Placeholder until the insights land: empty states.
#include "core/insights.h"

namespace brellow {

Insights buildInsights(Metric, std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context&, const AppPreferences&) {
  Insights i;
  i.monthly.index = monthlyIndex;
  i.yearly.index = yearlyIndex;
  return i;
}
std::vector<StatsState> periodSlides(CalendarUnit, Date, const std::vector<Entry*>&, const Currency*, const Budget*) {
  return {};
}
double yearlyBudget(Date, double monthlyAmount) { return monthlyAmount * 12; }

}  // namespace brellow
