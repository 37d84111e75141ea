/*
 * Keeps the currency records and the list state of the currency screens in step, and makes the
 * texts that name a currency. buildCurrencies copies the records into items; addCurrency and
 * removeCurrency then change the record, move its item between the two lists and save, without a
 * rebuild. Because the edits ignore a failed save, a change can be present in memory while the
 * store does not have it.
 */
#include "currencies/currency_management.h"

#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/number_format.h"
#include "platform/sqlite.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr double kPreviewAmount = 1234.56;

void saveIgnoringErrors(Context& ctx) {
  try {
    ctx.save();
  } catch (const StoreError&) {
  }
}

// Moves the item with the code from one list to the end of the other, as `moved` says it is now.
void moveBetween(std::vector<CurrencyItem>& from, std::vector<CurrencyItem>& to, const CurrencyItem& moved) {
  // The moved item must not be a reference into the source list: the erase would shift or destroy
  // it before push_back copies it. Both callers pass a fresh item.
  std::erase_if(from, [&](const CurrencyItem& c) { return c.code == moved.code; });
  to.push_back(moved);
}

template <class T>
std::vector<CurrencyItem> itemsOf(const std::vector<T*>& records) {
  std::vector<CurrencyItem> out;
  out.reserve(records.size());
  for (const T* r : records) out.push_back(currencyItem(*r));
  return out;
}

bool lists(const std::vector<CurrencyItem>& list, const std::string& code) {
  return std::any_of(list.begin(), list.end(), [&](const CurrencyItem& c) { return c.code == code; });
}

// The stored currency of that code on the given side of the selection.
Currency* stored(Context& ctx, const std::string& code, bool selected) {
  // A record on the other side of the selection is passed over, even with the same code.
  for (Currency* c : ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs(code), {}, {}}))
    if (c->isSelected() == selected) return c;
  return nullptr;
}

// The number of fraction digits the currency is written with (2 when ICU does not know it).
int fractionDigits(std::string_view code) {
  if (code.size() != 3) return 2;
  icu::UnicodeString isoCode = icu::UnicodeString::fromUTF8(std::string(code));
  UErrorCode status = U_ZERO_ERROR;
  // Gives 2 for USD and 0 for JPY. The status has to start as U_ZERO_ERROR, since ICU does nothing
  // when it already holds a failure.
  int digits = ucurr_getDefaultFractionDigits(isoCode.getTerminatedBuffer(), &status);
  return U_FAILURE(status) ? 2 : digits;
}

}  // namespace

CurrenciesState buildCurrencies(Context& ctx, const AppPreferences& prefs) {
  CurrenciesState state;
  // Before the first successful update a time in 1970 would say nothing true.
  const double updated = prefs.lastRatesUpdate();
  state.ratesTimestamp = updated > 0 ? relativeTimeText(dateFromSeconds(updated), now()) : localized("Never");
  if (const Currency* main = fetchMainCurrency(ctx)) state.currency = currencyItem(*main);
  state.selected = itemsOf(fetchSelectedCurrencies(ctx));
  state.others = itemsOf(fetchOtherCurrencies(ctx));
  return state;
}

CurrencyItem currencyItem(const Currency& c) {
  // Filled by position, so the order must follow the fields of CurrencyItem; two swapped flags
  // would still compile.
  return {c.code(), c.rate(), c.isSelected(), c.isCurrent(), c.isShortSymbol(), c.isAutomaticUpdates()};
}

bool addCurrency(CurrenciesState& state, Context& ctx, const std::string& code) {
  if (!lists(state.others, code)) return false;
  Currency* currency = nullptr;
  // A store that cannot be read is treated like a missing record, before anything has changed.
  try {
    currency = stored(ctx, code, false);
  } catch (const StoreError&) {
  }
  if (!currency) return false;
  currency->setIsSelected(true);
  // The item is made after the flag is set, so it already says it is selected when it arrives in
  // the other list.
  moveBetween(state.others, state.selected, currencyItem(*currency));
  saveIgnoringErrors(ctx);
  return true;
}

bool removeCurrency(CurrenciesState& state, Context& ctx, const std::string& code) {
  // With two selected one may go; with one the call is refused, so it never empties the selection.
  if (state.selected.size() < 2 || !lists(state.selected, code)) return false;
  Currency* currency = nullptr;
  try {
    currency = stored(ctx, code, true);
  } catch (const StoreError&) {
  }
  if (!currency) return false;
  currency->setIsSelected(false);
  moveBetween(state.selected, state.others, currencyItem(*currency));
  saveIgnoringErrors(ctx);
  return true;
}

void setShortSymbol(Context& ctx, Currency& currency, bool on) {
  currency.setIsShortSymbol(on);
  saveIgnoringErrors(ctx);
}

// setAutomaticUpdates does not ask this itself, so a caller has to.
bool canChangeAutomaticUpdates(const Currency& currency) { return currency.code() != "USD"; }

std::optional<std::string> setAutomaticUpdates(Context& ctx, Currency& currency, bool on,
                                               const CurrencyRatesManager& rates, OnFetchFailure onFailure) {
  std::optional<std::string> failure;
  // The fetch comes before the switch so that changeNothing can leave with the flag untouched.
  // With keepSwitch the flag is saved and the failure is still returned. Switching off does not
  // fetch.
  if (on) failure = rates.updateRate(currency);
  if (failure && onFailure == OnFetchFailure::changeNothing) return failure;
  currency.setIsAutomaticUpdates(on);
  saveIgnoringErrors(ctx);
  return failure;
}

bool setCustomRate(Context& ctx, Currency& currency, double rate) {
  // NaN is not caught by the comparison with 0, so isfinite is needed to reject it.
  if (!std::isfinite(rate) || rate <= 0) return false;
  currency.setRate(rate);
  saveIgnoringErrors(ctx);
  return true;
}

void setAsMainCurrency(Context& ctx, Currency& currency) {
  // An unselected currency can still be main (deselecting the main one is allowed).
  try {
    for (Currency* other : ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::isCurrent(), {}, {}}))
      other->setIsCurrent(false);
  } catch (const StoreError&) {
    // The store cannot be read, so the save below fails too and changes nothing.
  }
  // Set after the loop, because this currency may be among those just cleared.
  currency.setIsCurrent(true);
  saveIgnoringErrors(ctx);
}

std::vector<CurrencyItem> filterCurrencies(const std::vector<CurrencyItem>& others, std::string_view text) {
  if (text.empty()) return others;
  std::vector<CurrencyItem> out;
  for (const CurrencyItem& currency : others) {
    // With English names, "yen" finds JPY by its name and "jpy" by its code.
    if (containsIgnoringCase(currency.code, text) || containsIgnoringCase(currencyDisplayName(currency.code), text))
      out.push_back(currency);
  }
  return out;
}

std::string currencyDisplayName(std::string_view code) {
  auto name = localizedCurrencyName(code);
  if (!name || name->empty()) return std::string(code);
  return upperFirst(*name);
}

std::string currencyPreviewText(const CurrencyItem& currency) {
  CurrencyStyle style;
  style.narrowSymbol = currency.isShortSymbol;
  // Equal bounds fix the number of decimals: two keep the .56, zero shows no fraction.
  style.minFractionDigits = style.maxFractionDigits = fractionDigits(currency.code);
  return formatCurrency(kPreviewAmount, currency.code, style);
}

}  // namespace brellow
