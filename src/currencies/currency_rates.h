#pragma once

// Exchange rates from the rate service: the latest rates of every currency against the US
// dollar, fetched at most once a day for the currencies that follow the service, and at once
// for one currency when the user switches its automatic updates on. Without an app id for the
// service, the European Central Bank's daily reference rates stand in: they need no key.
//
// The calls block until the service answers or the time limit passes; the caller decides the
// thread (the daily update belongs off the main thread, on the fresh context it opens itself).

#include <optional>
#include <string>
#include <string_view>

#include "currencies/rates_decoding.h"
#include "platform/http_client.h"
#include "platform/object_store.h"
#include "platform/settings.h"
#include "records/preference_keys.h"
#include "records/records.h"

namespace brellow {

// Where the rates come from and how long to wait for them.
struct RatesService {
  std::string baseUrl;
  Secret appId;  // set: the service at baseUrl is asked, and nothing else
  HttpOptions http;
  std::string ecbUrl;  // the reference rates document, asked when there is no app id; empty: not

  static RatesService fromSettings(const Settings& settings);
  // Whether there is anything to ask.
  bool hasSource() const { return !appId.empty() || !ecbUrl.empty(); }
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

  // GET BASE/api/latest.json?app_id=ID, or without an app id GET of the reference rates. None
  // when there is neither, the address cannot be built, the source cannot be reached in time
  // (nothing is logged) or the reply does not decode (one line is logged).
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
  // tryFetchRates, logging what the app logs: a reply that does not decode.
  RatesFetch fetchLogged() const;
  // GET of `url`, its reply read by `decode`.
  RatesFetch fetchFrom(const std::string& url, CurrencyRates (*decode)(std::string_view)) const;

  RatesService service_;
};

}  // namespace brellow
