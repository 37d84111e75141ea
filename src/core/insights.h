#pragma once

// The insights screen: monthly and yearly cards, pie and bars, and categories ranked.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/view_states.h"
#include "records/preference_keys.h"
#include "records/queries.h"

namespace brellow {

inline constexpr const char* kUndefinedCategoryId = "00000000-0000-0000-0000-000000000000";

struct Insights {
  InsightsState monthly;
  InsightsState yearly;
};

// The insights from one pass over the transactions' values, oldest first, which it may share
// with other builders. Throws StoreError when the records it starts from cannot be read.
class InsightsScan {
 public:
  InsightsScan(Metric metric, std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx,
               const AppPreferences& prefs);
  ~InsightsScan();
  InsightsScan(const InsightsScan&) = delete;
  InsightsScan& operator=(const InsightsScan&) = delete;
  // Every transaction's values, oldest first and then by key, as the scan by date gives them.
  void add(const EntryValues& values);
  Insights finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Throws StoreError when the entries cannot be read.
Insights buildInsights(Metric metric, std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx,
                       const AppPreferences& prefs);

// The transactions a metric counts: on no account or an active one; for income those of an
// "income" category, for expense the expense-like ones.
Predicate<Entry> metricPredicate(Metric metric);

enum class CalendarUnit { month, year };
// One card per month (or year) from the one holding `start` to the current one (id 0).
std::vector<StatsState> periodSlides(CalendarUnit unit, Date start, const std::vector<Entry*>& entries,
                                     const Currency* main, const Budget* budget);

// The monthly amount times the months of the date's year up to now (12 for a past year).
double yearlyBudget(Date date, double monthlyAmount);

}  // namespace brellow
