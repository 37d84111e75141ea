#pragma once

// Every view state as JSON, keys named as the fields: for the CLI and the web layer.

#include <nlohmann/json.hpp>

#include "core/view_states.h"

namespace brellow {

using Json = nlohmann::ordered_json;

Json toJson(const StatsState& s);
Json toJson(const RowState& s);
Json toJson(const EntryRow& s);
Json toJson(const EntrySection& s);
Json toJson(const ChartPoint& s);
Json toJson(const BalanceChart& s);
Json toJson(const BalanceState& s);
Json toJson(const InsightsState& s);
Json toJson(const EntryListState& s);
Json toJson(const RecurringsState& s);
Json toJson(const CurrencyItem& c);
Json toJson(const CurrenciesState& s);
Json toJson(const AccountsState& s);
Json toJson(const SearchState& s);
Json toJson(const AccountChoice& a);
Json toJson(const CategoryChoice& c);
Json toJson(const EntryState& s);

}  // namespace brellow
