// Placeholder until the balance charts land.
#include "core/balance_charts.h"

namespace brellow {

StatsState balanceStats(const Account*, const std::vector<Account*>&, const Currency*) { return {}; }
std::vector<ChartPoint> chartPoints(const std::vector<Entry*>&, const Currency*, Period) { return {}; }

}  // namespace brellow
