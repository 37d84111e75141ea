/*
 * Fetches a table of exchange rates over HTTP and writes the rates into currency records, either
 * for one currency on request or for all automatically updated ones at most about once a day. Both
 * routes go through the same logged fetch, which picks one of two configured sources and its
 * decoder. Failures travel back as text rather than exceptions, with the application id masked
 * wherever it could appear.
 */
#include "currencies/currency_rates.h"

#include <algorithm>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/sqlite.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr std::string_view kLatestRatesPath = "/api/latest.json";

}  // namespace

RatesService RatesService::fromSettings(const Settings& settings) {
  return RatesService{settings.ratesUrl, settings.ratesAppId, HttpOptions{}, settings.ecbRatesUrl};
}

// Returns false and leaves the old rate in place when the table has no entry for the currency's
// code.
bool applyRate(Currency& currency, const RateTable& rates) {
  auto it = rates.find(currency.code());
  if (it == rates.end()) return false;
  currency.setRate(it->second);
  return true;
}

CurrencyRatesManager::CurrencyRatesManager(RatesService service) : service_(std::move(service)) {}

std::string CurrencyRatesManager::masked(std::string_view line) const {
  std::string text(line);
  const std::string& secret = service_.appId.reveal();
  // An empty secret would match at every position and the loop would never end, as each
  // replacement lengthens the text.
  if (!secret.empty()) {
    // The search resumes after the three asterisks just written, so a replacement is never scanned
    // again.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  // Line breaks become spaces so that a message built from outside text stays on one log line.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

void CurrencyRatesManager::log(std::string_view line) const { logLine(masked(line)); }

// Exactly one of `rates` and `failure` is filled in. `undecodable` is set only when an answer
// arrived but could not be decoded, which sets it apart from a failed connection.
RatesFetch CurrencyRatesManager::fetchFrom(const std::string& url, CurrencyRates (*decode)(std::string_view)) const {
  RatesFetch out;
  HttpResult result = httpGet(url, service_.http);
  if (!result.response) {
    out.failure = masked(result.error);
    return out;
  }
  try {
    out.rates = decode(result.response->body).rates;
  } catch (const RatesDecodingError& e) {
    // The status only words the message: decoding is tried whatever the status, so an error status
    // with a readable body still yields rates.
    const long status = result.response->status;
    std::string answer = status >= 200 && status < 300 ? "answered" : "answered HTTP " + std::to_string(status);
    out.undecodable = true;
    out.failure =
        masked("the rate service at " + redactedUrl(url) + " " + answer + " with no exchange rates: " + e.what());
  }
  return out;
}

RatesFetch CurrencyRatesManager::tryFetchRates() const {
  RatesFetch out;
  // The application id decides the source. Once it is set, a bad service address is reported as a
  // failure and the reference rates are not tried instead.
  if (!service_.appId.empty()) {
    auto url = buildUrl(service_.baseUrl, kLatestRatesPath, {{"app_id", service_.appId.reveal()}});
    if (url) return fetchFrom(*url, decodeCurrencyRates);
    out.failure = "the rate service address is not an http or https address: " + masked(redactedUrl(service_.baseUrl));
  } else if (!service_.ecbUrl.empty()) {
    auto url = buildUrl(service_.ecbUrl, "", {});
    if (url) return fetchFrom(*url, decodeReferenceRates);
    out.failure = "the reference rates address is not an http or https address: " + redactedUrl(service_.ecbUrl);
  } else {
    out.failure =
        "no exchange-rate source is configured (\"ecbRatesUrl\" in config.json is off, and there is no "
        "application id: BRELLOW_RATES_APP_ID or \"ratesAppId\")";
  }
  return out;
}

RatesFetch CurrencyRatesManager::fetchLogged() const {
  RatesFetch fetched = tryFetchRates();
  // Only undecodable answers are logged here; other failures reach the caller just as text.
  if (fetched.undecodable) log("Failed decoding exchange rates: " + fetched.failure);
  return fetched;
}

std::optional<RateTable> CurrencyRatesManager::fetchRates() const { return fetchLogged().rates; }

// Returns nothing on success, else the reason, with the currency unchanged. It does not save, so
// the caller must save the currency's context.
std::optional<std::string> CurrencyRatesManager::updateRate(Currency& currency) const {
  RatesFetch fetched = fetchLogged();
  if (!fetched.rates) return fetched.failure;
  if (!applyRate(currency, *fetched.rates)) return "the rate service has no usable rate for " + currency.code();
  return std::nullopt;
}

RatesUpdateOutcome CurrencyRatesManager::updateRatesIfNeeded(Container& container, AppPreferences& prefs) const {
  using Status = RatesUpdateOutcome::Status;
  auto ctx = container.newContext();
  Date due = addDays(dateFromSeconds(prefs.lastRatesUpdate()), 1);
  // After an update on Monday at 09:00 this returns without any request until Tuesday 09:00 has
  // passed.
  if (!(now() > due)) return {Status::notDue, {}};

  RatesFetch fetched = fetchLogged();
  if (!fetched.rates) return {Status::failed, fetched.failure};

  try {
    auto currencies = fetchAllCurrencies(*ctx);
    // Currencies with automatic updates off keep their rate, and so do those the table doesn't
    // list, as the result of `applyRate` is ignored.
    for (Currency* currency : currencies)
      if (currency->isAutomaticUpdates()) applyRate(*currency, *fetched.rates);
  } catch (const StoreError& e) {
    log(std::string("Failed updating exchange rates: ") + e.what());
    // Leaves before the time is recorded, as a failed fetch does, so the next call tries again
    // instead of waiting a day.
    return {Status::failed, std::string("the currencies could not be read: ") + e.what()};
  }
  RatesUpdateOutcome outcome{Status::updated, {}};
  try {
    ctx->save();
  } catch (const StoreError& e) {
    // The app ignores it like other background saves and records the time all the same.
    outcome = {Status::failed, std::string("the new rates could not be saved: ") + e.what()};
  }
  try {
    prefs.setLastRatesUpdate(secondsOf(now()));
  } catch (const PreferencesError& e) {
    // Failing to store the time is only logged; the outcome still tells whether the rates were
    // saved.
    log(std::string("Failed saving the time of the rates update: ") + e.what());
  }
  return outcome;
}

}  // namespace brellow
