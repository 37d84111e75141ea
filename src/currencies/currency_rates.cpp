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

void CurrencyRatesManager::log(std::string_view line) const {
  std::string text(line);
  const std::string& secret = service_.appId.reveal();
  if (!secret.empty()) {
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  logLine(text);
}

std::optional<RateTable> CurrencyRatesManager::fetchRates() const {
  if (service_.appId.empty()) {
    if (!reportedMissingAppId_->exchange(true))
      log("Exchange rates are not updated: no application id is configured (BRELLOW_RATES_APP_ID)");
    return std::nullopt;
  }
  auto url = buildUrl(service_.baseUrl, kLatestRatesPath, {{"app_id", service_.appId.reveal()}});
  if (!url) return std::nullopt;
  HttpResult result = httpGet(*url, service_.http);
  if (!result.response) return std::nullopt;
  try {
    return decodeCurrencyRates(result.response->body).rates;
  } catch (const RatesDecodingError& e) {
    log(std::string("Failed decoding exchange rates: ") + e.what());
    return std::nullopt;
  }
}

void CurrencyRatesManager::updateRate(Currency& currency) const {
  if (auto rates = fetchRates()) applyRate(currency, *rates);
}

void CurrencyRatesManager::updateRatesIfNeeded(Container& container, AppPreferences& prefs) const {
  auto ctx = container.newContext();
  Date due = addDays(dateFromSeconds(prefs.lastRatesUpdate()), 1);
  if (!(now() > due)) return;

  auto rates = fetchRates();
  if (!rates) return;

  try {
    auto currencies = ctx->fetch(FetchDescriptor<Currency>{std::nullopt, {CurrencySort::code()}, {}});
    for (Currency* currency : currencies)
      if (currency->isAutomaticUpdates()) applyRate(*currency, *rates);
  } catch (const StoreError& e) {
    log(std::string("Failed updating exchange rates: ") + e.what());
    return;
  }
  try {
    ctx->save();
  } catch (const StoreError&) {
    // Ignored like other background saves; the time is recorded all the same.
  }
  try {
    prefs.setLastRatesUpdate(secondsOf(now()));
  } catch (const PreferencesError& e) {
    log(std::string("Failed saving the time of the rates update: ") + e.what());
  }
}

}  // namespace brellow
