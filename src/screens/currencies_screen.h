#pragma once

// The currency screens (`/currencies`): the selected currencies with the main one marked, the
// picker of the others with its search, and the detail sheet of one currency (short symbol with
// its preview, automatic rate, custom rate, main currency). It drives the currency layer on the
// browser's own context and sends what the screens send the app model.

#include <functional>
#include <string_view>

#include "core/app_view_model.h"
#include "currencies/currency_rates.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The screens' addresses. `rates` asks the rate service when a currency's automatic updates are
// switched on; `frame` gives the page frame's values of a call.
void addCurrenciesScreenRoutes(RouteTable& routes, const Templates& templates,
                               std::function<const CurrencyRatesManager&()> rates,
                               std::function<TemplateData(const RouteCall&)> frame);

// The list as the screen shows it, from the app model's currencies state.
TemplateData currenciesListData(AppViewModel& vm);

}  // namespace brellow::web
