#pragma once

// The balance screen's values for its templates: the card, the line chart, the period buttons,
// the feed, the empty and syncing states, and the account picker of the toolbar.

#include <cstddef>
#include <optional>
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
TemplateData balanceData(AppViewModel& vm, const Templates& templates);
// The card, chart and period buttons above the feed, with the mark the page reports back.
TemplateData balanceTopData(AppViewModel& vm, const Templates& templates);

// What a page of the balance screen reports it shows: the mark of the part above the feed and the
// marks of the feed's sections, each none when the page does not have it.
struct ShownBalance {
  std::optional<std::string> top;
  std::optional<std::string> sections;
};
// The answer to a page's refresh: htmx partial swaps that bring it up to date.
std::string balanceRefresh(AppViewModel& vm, const Templates& templates, const ShownBalance& shown);
// The account picker in the toolbar.
TemplateData pickerData(AppViewModel& vm);

}  // namespace brellow::web
