#pragma once

// Exchange rates from the rate service: the latest rates of every currency against the US
// dollar, fetched at most once a day for the currencies that follow the service, and at once
// for one currency when the user switches its automatic updates on.
//
// The calls block until the service answers or the time limit passes; the caller decides the
// thread (the daily update belongs off the main thread, on the fresh context it opens itself).

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/object_store.h"
#include "platform/settings.h"
#include "records/preference_keys.h"
#include "records/records.h"

namespace brellow {

// Currency code to units of that currency per US dollar.
using RateTable = std::map<std::string, double>;

// The decoded reply of the service; only its "rates" member is read.
struct CurrencyRates {
  RateTable rates;
};

class RatesDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a reply: a JSON object whose "rates" member maps codes to numbers. Anything else
// throws RatesDecodingError. A rate that is not a positive finite number is left out, so the
// currency keeps the rate it has.
CurrencyRates decodeCurrencyRates(std::string_view body);

// Where the service is and how long to wait for it.
struct RatesService {
  std::string baseUrl;
  Secret appId;  // empty: rates are never requested
  HttpOptions http;

  static RatesService fromSettings(const Settings& settings);
};

// Sets the currency's rate from the table when its code is there; says whether it did.
bool applyRate(Currency& currency, const RateTable& rates);

// The rates, or one line saying why there are none, fit to show the user (never the app id).
struct RatesFetch {
  std::optional<RateTable> rates;
  std::string failure;
  bool undecodable = false;  // the service answered, but not with rates
};

// What became of the daily update. The app's own trigger ignores it; a command reports it.
struct RatesUpdateOutcome {
  enum class Status { notDue, updated, failed };
  Status status = Status::notDue;
  std::string failure;  // set for failed, as in RatesFetch
};

class CurrencyRatesManager {
 public:
  explicit CurrencyRatesManager(RatesService service);

  // GET BASE/api/latest.json?app_id=ID. None when there is no app id, the address cannot be
  // built, the service cannot be reached in time (nothing is logged) or the reply does not
  // decode (one line is logged).
  std::optional<RateTable> fetchRates() const;
  // The same request, with the reason when it brings no rates; logs nothing.
  RatesFetch tryFetchRates() const;

  // Fetches and sets this currency's rate when the reply has its code. Does not save. Returns
  // why the rate was not set, if it was not.
  std::optional<std::string> updateRate(Currency& currency) const;

  // Once a day after the last success: fetches the rates and sets them on every currency with
  // automatic updates, on a new context of `container`, saves and stores the time of the update
  // in "lastRatesUpdate" (even when the save failed, which makes the outcome a failure). A
  // failed fetch changes nothing.
  RatesUpdateOutcome updateRatesIfNeeded(Container& container, AppPreferences& prefs) const;

 private:
  // Neither log lines nor failure texts show the app id, whatever a reply echoes back.
  std::string masked(std::string_view text) const;
  void log(std::string_view line) const;
  // tryFetchRates, logging what the app logs: a missing app id once, a reply that does not decode.
  RatesFetch fetchLogged() const;

  RatesService service_;
  // Copies share it, so a missing app id is reported once for the app's manager.
  std::shared_ptr<std::atomic<bool>> reportedMissingAppId_;
};

}  // namespace brellow
