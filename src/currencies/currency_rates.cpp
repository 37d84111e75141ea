#include "currencies/currency_rates.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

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

CurrencyRates decodeCurrencyRates(std::string_view body) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw RatesDecodingError(e.what());
  }
  if (!json.is_object()) throw RatesDecodingError("the reply is not a JSON object");
  auto member = json.find("rates");
  if (member == json.end()) throw RatesDecodingError("the reply has no \"rates\" member");
  if (!member->is_object()) throw RatesDecodingError("\"rates\" is not an object");
  CurrencyRates out;
  for (const auto& [code, value] : member->items()) {
    if (!value.is_number()) throw RatesDecodingError("the rate of \"" + code + "\" is not a number");
    double rate = value.get<double>();
    // Dividing by a zero or negative rate would ruin every total in that currency.
    if (std::isfinite(rate) && rate > 0) out.rates.emplace(code, rate);
  }
  return out;
}

RatesService RatesService::fromSettings(const Settings& settings) {
  return RatesService{settings.ratesUrl, settings.ratesAppId, HttpOptions{}};
}

bool applyRate(Currency& currency, const RateTable& rates) {
  auto it = rates.find(currency.code());
  if (it == rates.end()) return false;
  currency.setRate(it->second);
  return true;
}

CurrencyRatesManager::CurrencyRatesManager(RatesService service)
    : service_(std::move(service)), reportedMissingAppId_(std::make_shared<std::atomic<bool>>(false)) {}

std::string CurrencyRatesManager::masked(std::string_view line) const {
  std::string text(line);
  const std::string& secret = service_.appId.reveal();
  if (!secret.empty()) {
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

void CurrencyRatesManager::log(std::string_view line) const { logLine(masked(line)); }

RatesFetch CurrencyRatesManager::tryFetchRates() const {
  RatesFetch out;
  if (service_.appId.empty()) {
    out.failure = "no application id is configured (BRELLOW_RATES_APP_ID or \"ratesAppId\" in config.json)";
    return out;
  }
  auto url = buildUrl(service_.baseUrl, kLatestRatesPath, {{"app_id", service_.appId.reveal()}});
  if (!url) {
    out.failure = "the rate service address is not an http or https address: " + masked(redactedUrl(service_.baseUrl));
    return out;
  }
  HttpResult result = httpGet(*url, service_.http);
  if (!result.response) {
    out.failure = masked(result.error);
    return out;
  }
  try {
    out.rates = decodeCurrencyRates(result.response->body).rates;
  } catch (const RatesDecodingError& e) {
    const long status = result.response->status;
    std::string answer = status >= 200 && status < 300 ? "answered" : "answered HTTP " + std::to_string(status);
    out.undecodable = true;
    out.failure =
        masked("the rate service at " + redactedUrl(*url) + " " + answer + " with no exchange rates: " + e.what());
  }
  return out;
}

RatesFetch CurrencyRatesManager::fetchLogged() const {
  if (service_.appId.empty() && !reportedMissingAppId_->exchange(true))
    log("Exchange rates are not updated: no application id is configured (BRELLOW_RATES_APP_ID)");
  RatesFetch fetched = tryFetchRates();
  if (fetched.undecodable) log("Failed decoding exchange rates: " + fetched.failure);
  return fetched;
}

std::optional<RateTable> CurrencyRatesManager::fetchRates() const { return fetchLogged().rates; }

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
  if (!(now() > due)) return {Status::notDue, {}};

  RatesFetch fetched = fetchLogged();
  if (!fetched.rates) return {Status::failed, fetched.failure};

  try {
    auto currencies = ctx->fetch(FetchDescriptor<Currency>{std::nullopt, {CurrencySort::code()}, {}});
    for (Currency* currency : currencies)
      if (currency->isAutomaticUpdates()) applyRate(*currency, *fetched.rates);
  } catch (const StoreError& e) {
    log(std::string("Failed updating exchange rates: ") + e.what());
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
    log(std::string("Failed saving the time of the rates update: ") + e.what());
  }
  return outcome;
}

}  // namespace brellow
