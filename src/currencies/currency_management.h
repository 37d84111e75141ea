#pragma once

// The user's currencies: the list state, selecting and deselecting, the per-currency settings
// of the detail screen, the picker's search and the texts that name a currency.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view_states.h"
#include "currencies/currency_rates.h"
#include "records/preference_keys.h"

namespace brellow {

// The main currency, the time of the last rate update relative to now, and the selected and
// other currencies by code. Throws StoreError when the store cannot be read.
CurrenciesState buildCurrencies(Context& ctx, const AppPreferences& prefs);

// Selects a currency of `state.others` and moves it to the end of `state.selected` (the next
// build sorts it in), then saves, ignoring a failed save. False, and nothing changes, for a
// currency that is not in `others`.
bool addCurrency(CurrenciesState& state, Context& ctx, const std::string& code);

// Deselects a currency of `state.selected` and moves it to the end of `state.others`, then
// saves, ignoring a failed save. False, and nothing changes, for a currency that is not in
// `selected` or when it is the only selected one.
bool removeCurrency(CurrenciesState& state, Context& ctx, const std::string& code);

// The detail screen's edits. Each saves `ctx` and ignores a failed save.
void setShortSymbol(Context& ctx, Currency& currency, bool on);
// What switching automatic updates on does when the rate cannot be fetched.
enum class OnFetchFailure {
  keepSwitch,     // the screen: the switch stays on and the daily update tries again
  changeNothing,  // a command that reports the failure
};
// Switching on fetches the currency's rate first (blocking, within the service's time limit).
// Returns why the rate was not fetched, if it was not.
std::optional<std::string> setAutomaticUpdates(Context& ctx, Currency& currency, bool on,
                                               const CurrencyRatesManager& rates,
                                               OnFetchFailure onFailure = OnFetchFailure::keepSwitch);
// The dollar is the base of every rate, so its automatic updates stay as they are.
bool canChangeAutomaticUpdates(const Currency& currency);
// False, and nothing changes, for a rate that is not a positive finite number.
bool setCustomRate(Context& ctx, Currency& currency, double rate);
// Marks this currency as the main one and clears the mark on every other currency, selected or
// not, so that exactly one is main. The screen loads the currencies again afterwards.
void setAsMainCurrency(Context& ctx, Currency& currency);

// The picker's list: all of `others` for an empty text, else those whose code or display name
// contains the text, ignoring case, in their order.
std::vector<CurrencyItem> filterCurrencies(const std::vector<CurrencyItem>& others, std::string_view text);

CurrencyItem currencyItem(const Currency& currency);

// The locale's name of the currency with its first letter upper-cased ("Euro"), else the code.
std::string currencyDisplayName(std::string_view code);

// 1234.56 in the currency, as the current locale writes it, with the narrow symbol when the
// currency uses short symbols.
std::string currencyPreviewText(const CurrencyItem& currency);

}  // namespace brellow
