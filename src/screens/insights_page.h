#pragma once

// The insights screen's values for its templates: the metric picker, the 1M / 1Y buttons, the
// slider of period cards, the month's ring or the year's bars, and the top categories.

#include <optional>
#include <string>

#include "core/app_view_model.h"
#include "screens/templates.h"

namespace brellow::web {

// The span a page shows: the address's `period` word when it names monthly or yearly, else the
// stored choice.
Period insightsSpan(const AppPreferences& prefs, const std::optional<std::string>& word);

// The period card's budget line: "$60.00 left", "$20.00 over", or none without a budget.
std::optional<std::string> budgetLine(const StatsState& card, bool displayCoins);

// The chart values in words, for its accessible name.
std::string pieDescription(const InsightsState& state, bool displayCoins);
std::string barsDescription(const InsightsState& state, std::optional<double> budget, bool displayCoins);

// `isHome`: the screen is the root screen (accounts are switched off).
TemplateData insightsData(AppViewModel& vm, Period span, bool isHome);
// The metric picker in the toolbar.
TemplateData metricData(AppViewModel& vm);
// The toolbar's link to the entry list of the whole metric, shown while the stored span has rows.
TemplateData clockData(AppViewModel& vm);

}  // namespace brellow::web
