#pragma once

// The currency screens (`/currencies`): the selected currencies with the main one marked, the
// picker of the others with its search, and the detail sheet of one currency (short symbol with
// its preview, automatic rate, custom rate, main currency). It drives the currency layer on the
// browser's own context and sends what the screens send the app model.

#include <string_view>

#include "core/app_view_model.h"
#include "currencies/currency_rates.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

bool isCurrenciesScreenPath(std::string_view path);

// `frame` holds the page frame's values; `rates` asks the rate service when a currency's automatic
// updates are switched on.
WebResponse currenciesScreenRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                                  const CurrencyRatesManager& rates, TemplateData frame);

// The list as the screen shows it, from the app model's currencies state.
TemplateData currenciesListData(AppViewModel& vm);

}  // namespace brellow::web
