#pragma once

// The balance screen's values for its templates: the card, the line chart, the period buttons,
// the feed, the empty and syncing states, and the account picker of the toolbar.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/templates.h"

namespace brellow::web {

// The screen has nothing to show: the accounts add up to exactly 0, there are at most two of them
// and the feed has no sections.
bool balanceIsEmpty(double accountsTotal, std::size_t accountCount, std::size_t sectionCount);

// An account's name as the picker's label shows it: more than 10 characters are cut to the first
// 10 followed by ".".
std::string pickerAccountName(std::string_view name);

// The chart's values in words, for its accessible name.
std::string chartDescription(const BalanceChart& chart, bool displayCoins);

// The balance home screen (root frame and fragment).
TemplateData balanceData(AppViewModel& vm);
// The account picker in the toolbar.
TemplateData pickerData(AppViewModel& vm);

}  // namespace brellow::web
