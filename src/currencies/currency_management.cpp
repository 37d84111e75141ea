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

bool moveBetween(std::vector<Currency*>& from, std::vector<Currency*>& to, Currency* currency) {
  auto it = std::find(from.begin(), from.end(), currency);
  if (it == from.end()) return false;
  from.erase(it);
  to.push_back(currency);
  return true;
}

// The number of fraction digits the currency is written with (2 when ICU does not know it).
int fractionDigits(std::string_view code) {
  if (code.size() != 3) return 2;
  icu::UnicodeString isoCode = icu::UnicodeString::fromUTF8(std::string(code));
  UErrorCode status = U_ZERO_ERROR;
  int digits = ucurr_getDefaultFractionDigits(isoCode.getTerminatedBuffer(), &status);
  return U_FAILURE(status) ? 2 : digits;
}

}  // namespace

CurrenciesState buildCurrencies(Context& ctx, const AppPreferences& prefs) {
  CurrenciesState state;
  Date updated = dateFromSeconds(prefs.lastRatesUpdate());
  state.ratesTimestamp = relativeTimeText(updated, now());
  state.currency = fetchMainCurrency(ctx);
  state.selected = fetchSelectedCurrencies(ctx);
  state.others = fetchOtherCurrencies(ctx);
  return state;
}

namespace {
Currency* withCode(const std::vector<Currency*>& list, const std::string& code) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Currency* c) { return c->code() == code; });
  return it == list.end() ? nullptr : *it;
}
}  // namespace

bool addCurrency(CurrenciesState& state, Context& ctx, const std::string& code) {
  Currency* currency = withCode(state.others, code);
  if (!currency) return false;
  currency->setIsSelected(true);
  moveBetween(state.others, state.selected, currency);
  saveIgnoringErrors(ctx);
  return true;
}

bool removeCurrency(CurrenciesState& state, Context& ctx, const std::string& code) {
  Currency* currency = withCode(state.selected, code);
  if (!currency || state.selected.size() < 2) return false;
  currency->setIsSelected(false);
  moveBetween(state.selected, state.others, currency);
  saveIgnoringErrors(ctx);
  return true;
}

void setShortSymbol(Context& ctx, Currency& currency, bool on) {
  currency.setIsShortSymbol(on);
  saveIgnoringErrors(ctx);
}

bool canChangeAutomaticUpdates(const Currency& currency) { return currency.code() != "USD"; }

std::optional<std::string> setAutomaticUpdates(Context& ctx, Currency& currency, bool on,
                                               const CurrencyRatesManager& rates, OnFetchFailure onFailure) {
  std::optional<std::string> failure;
  if (on) failure = rates.updateRate(currency);
  if (failure && onFailure == OnFetchFailure::changeNothing) return failure;
  currency.setIsAutomaticUpdates(on);
  saveIgnoringErrors(ctx);
  return failure;
}

bool setCustomRate(Context& ctx, Currency& currency, double rate) {
  if (!std::isfinite(rate) || rate <= 0) return false;
  currency.setRate(rate);
  saveIgnoringErrors(ctx);
  return true;
}

void setAsMainCurrency(CurrenciesState& state, Context& ctx, Currency& currency) {
  for (Currency* other : state.selected) other->setIsCurrent(false);
  // An unselected currency can still be main (deselecting the main one is allowed).
  try {
    for (Currency* other : ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::isCurrent(), {}, {}}))
      other->setIsCurrent(false);
  } catch (const StoreError&) {
    // The store cannot be read, so the save below fails too and changes nothing.
  }
  currency.setIsCurrent(true);
  state.currency = &currency;
  saveIgnoringErrors(ctx);
}

std::vector<Currency*> filterCurrencies(const std::vector<Currency*>& others, std::string_view text) {
  if (text.empty()) return others;
  std::vector<Currency*> out;
  for (Currency* currency : others) {
    if (containsIgnoringCase(currency->code(), text) ||
        containsIgnoringCase(currencyDisplayName(currency->code()), text))
      out.push_back(currency);
  }
  return out;
}

std::string currencyDisplayName(std::string_view code) {
  auto name = localizedCurrencyName(code);
  if (!name || name->empty()) return std::string(code);
  return upperFirst(*name);
}

std::string currencyPreviewText(const Currency& currency) {
  CurrencyStyle style;
  style.narrowSymbol = currency.isShortSymbol();
  style.minFractionDigits = style.maxFractionDigits = fractionDigits(currency.code());
  return formatCurrency(kPreviewAmount, currency.code(), style);
}

}  // namespace brellow
