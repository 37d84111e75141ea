#pragma once

// Puts the app model together with what the editing, currency and sync layers do for it.

#include <memory>

#include "core/app_view_model.h"
#include "currencies/currency_rates.h"
#include "platform/settings.h"
#include "sync/cloud_events.h"

namespace brellow {

// Whether a model works on the container's main context (one model per process) or on a context
// of its own, so that one browser's unsaved or failed changes never touch another's.
enum class ModelContext { shared, own };

// Whether the general refresh builds the list screens (balance, insights, entry list,
// recurrings), or, for a command that shows none of them, leaves them empty: after every save it
// would otherwise build a whole feed that nobody sees.
enum class ListScreens { built, none };

// The app model with the currency actions and a sync monitor, which listens to `cloud` (none: a
// store that is not mirrored, whose source never reports anything).
std::unique_ptr<AppViewModel> makeAppViewModel(Container& container, Preferences& preferences, Runtime& runtime,
                                               const Settings& settings,
                                               ModelContext contextKind = ModelContext::shared,
                                               std::shared_ptr<CloudEventSource> cloud = nullptr,
                                               ListScreens screens = ListScreens::built);

// The root screen's start: the one-time data repairs on the main context, the daily rate update
// in the background when `rates` is given (none: no network), then the first load of every screen.
void runStartSequence(AppViewModel& vm, const CurrencyRatesManager* rates);

// Runs the daily rate update on a worker with its own context, so the caller never waits for
// the service. When it has set new rates, the model reloads the currencies and every screen.
TaskHandle startRatesUpdate(AppViewModel& vm, const CurrencyRatesManager& rates);

}  // namespace brellow
