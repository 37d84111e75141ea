/*
 * Runs rate updates against a local fake HTTP server and a seeded store, and checks how each
 * outcome shows from outside. After an update the tests compare the stored rates, the time of the
 * last update in the preferences, the requests the server received and the lines logged. The
 * stored rates are read through a context of their own, so a change that was not saved cannot pass
 * for a stored one. Two sources are covered: the service that needs an app id and the euro
 * reference rates used when there is none. The clock is pinned, so the once-a-day rule is tested
 * by moving it by hand.
 */
#include "currencies/currency_rates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/calendar.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/fake_http_server.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

const std::string kAppId = "0123456789abcdef0123456789abcdef";
// UAH has no stored currency, so it also shows that an update creates none: the tests compare the
// whole map of stored rates, where an extra code would stand out.
const std::string kReply = R"({"disclaimer":"x","base":"USD","rates":{"USD":1,"EUR":0.9,"JPY":140.5,"UAH":41.2}})";

// StoreSetup comes as a base class, so the context, store and preferences exist before the
// constructor below seeds them. The four currencies differ in how an update should treat them, and
// the expected maps in the tests depend on that mix.
class CurrencyRatesTest : public ::testing::Test, public test::StoreSetup {
 protected:
  CurrencyRatesTest() {
    // USD starts off-balance to show the service's 1 lands; GBP is absent from the reply;
    // JPY carries a custom rate.
    add(ctx, "USD", 2.0, true);
    add(ctx, "EUR", 1.0, true);
    add(ctx, "GBP", 0.8, true);
    add(ctx, "JPY", 150.0, false);
    // The manager is handed the store and not this context, so the currencies have to be saved
    // before an update can find them.
    ctx.save();
  }
  // Inserts the currency first and fills in its fields afterwards. Saving is left to the caller,
  // which lets the constructor store all four at once.
  static void add(Context& ctx, const std::string& code, double rate, bool automatic) {
    auto c = Currency::create();
    ctx.insert(c);
    c->setCode(code);
    c->setRate(rate);
    c->setIsAutomaticUpdates(automatic);
  }

  // The stored rates, read on a fresh context.
  std::map<std::string, double> storedRates() {
    // Reading through ctx instead would also show rates that were set but not saved, and the test
    // of updateRate without saving could not tell the two apart.
    auto fresh = store->newContext();
    std::map<std::string, double> out;
    for (auto* c : fresh->fetch<Currency>()) out[c->code()] = c->rate();
    return out;
  }

  // Builds a manager with no reference address, so the app id alone decides whether it has a
  // source; passing an empty one leaves it with none. The short time limits keep the tests of a
  // silent server quick.
  CurrencyRatesManager manager(const std::string& baseUrl, std::string appId = kAppId) {
    return CurrencyRatesManager(RatesService{baseUrl, Secret(std::move(appId)), HttpOptions{200ms, 400ms}});
  }

  // Must match the rates added in the constructor. Tests of failures compare against it to show
  // that nothing was written.
  const std::map<std::string, double> initial{{"USD", 2.0}, {"EUR", 1.0}, {"GBP", 0.8}, {"JPY", 150.0}};
  // Time stands still unless a test sets it, which is why the recorded update time can be compared
  // exactly.
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  test::CapturedLog log;
};

TEST(CurrencyRatesDecodeTest, ReadsTheRatesMemberOnly) {
  auto decoded = decodeCurrencyRates(kReply);
  // The map is compared whole, so neither "disclaimer" nor "base" may leave an entry, and the
  // integer 1 must be read as 1.0.
  EXPECT_EQ(decoded.rates, (RateTable{{"USD", 1.0}, {"EUR", 0.9}, {"JPY", 140.5}, {"UAH", 41.2}}));
}

TEST(CurrencyRatesDecodeTest, LeavesOutRatesThatCannotConvert) {
  // A zero or negative rate costs only its own entry; the reply is still accepted and CHF is kept.
  auto decoded = decodeCurrencyRates(R"({"rates":{"EUR":0,"GBP":-1,"CHF":0.88}})");
  EXPECT_EQ(decoded.rates, (RateTable{{"CHF", 0.88}}));
}

TEST(CurrencyRatesDecodeTest, RejectsRepliesOfAnotherShape) {
  // A rate of the wrong type, such as the text "0.9" or null, makes the whole reply invalid,
  // unlike a zero, which is merely left out. The last body lacks its closing brace, so a truncated
  // reply must not yield the rates that did arrive.
  for (const char* body : {"", "<html>nope</html>", "[]", "{}", R"({"rates":[1,2]})", R"({"rates":{"EUR":"0.9"}})",
                           R"({"rates":{"EUR":null}})", R"({"rates":{"EUR":0.9})"})
    EXPECT_THROW(decodeCurrencyRates(body), RatesDecodingError) << body;
}

TEST_F(CurrencyRatesTest, FirstUpdateSetsAutomaticCurrenciesOnly) {
  FakeHttpServer server(FakeHttpServer::always(kReply));
  manager(server.baseUrl()).updateRatesIfNeeded(*store, prefs);

  EXPECT_EQ(server.targets(), std::vector<std::string>{"/api/latest.json?app_id=" + kAppId});
  // USD goes from 2 to 1 and EUR from 1 to 0.9. GBP is automatic but not in the reply, so it keeps
  // 0.8, and JPY keeps its custom 150 although the reply offers 140.5.
  EXPECT_EQ(storedRates(), (std::map<std::string, double>{{"USD", 1.0}, {"EUR", 0.9}, {"GBP", 0.8}, {"JPY", 150.0}}));
  EXPECT_EQ(prefs.lastRatesUpdate(), secondsOf(clock.now()));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(CurrencyRatesTest, UpdatesAtMostOnceADay) {
  FakeHttpServer server(FakeHttpServer::always(kReply));
  auto rates = manager(server.baseUrl());
  rates.updateRatesIfNeeded(*store, prefs);
  const Date first = clock.now();
  ASSERT_EQ(server.targets().size(), 1u);

  // Someone sets a rate by hand; a second trigger the same day must not overwrite it.
  auto eur = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("EUR"), {}, {}}).front();
  // 0.5 is neither the seeded nor the served rate, so the 0.9 read at the end can only come from
  // the second update.
  eur->setRate(0.5);
  ctx.save();

  // The request count is the running total since the start of the test, not the number made in
  // that step.
  struct Step {
    Date at;
    std::size_t requests;
  };
  const Step steps[] = {
      {first + 3h, 1},
      {addDays(first, 1), 1},       // exactly one day later is not yet later than a day
      {addDays(first, 1) + 1s, 2},  // now it is
      {addDays(first, 1) + 2h, 2},  // and the new day counts from there
  };
  for (const auto& step : steps) {
    clock.set(step.at);
    rates.updateRatesIfNeeded(*store, prefs);
    // On a failure the message gives the step's distance from the first update in seconds, for
    // example 10800 for the first step.
    EXPECT_EQ(server.targets().size(), step.requests) << secondsOf(step.at) - secondsOf(first);
  }
  EXPECT_EQ(storedRates()["EUR"], 0.9);
  // The last step came two hours past the day but was not due, so the recorded time stays at the
  // second update, one second past the day.
  EXPECT_EQ(prefs.lastRatesUpdate(), secondsOf(addDays(first, 1) + 1s));
}

TEST_F(CurrencyRatesTest, RepliesThatDoNotDecodeLogOneLineAndChangeNothing) {
  // The service echoes the request back, as error pages sometimes do.
  for (std::string body : {std::string("<html>Invalid app_id ") + kAppId + "</html>", std::string(R"({"error":true})"),
                           std::string(R"({"rates":{"EUR":")") + kAppId}) {
    // All three bodies come with status 401. The last one breaks off inside a JSON string that
    // holds the app id, where an error message quoting the unread text would repeat it.
    FakeHttpServer server(FakeHttpServer::always(body, 401));
    // The captured log lives as long as the test, so it is emptied for each body; otherwise the
    // count of one would hold only for the first.
    log.lines.clear();
    manager(server.baseUrl()).updateRatesIfNeeded(*store, prefs);
    EXPECT_EQ(server.targets().size(), 1u);
    ASSERT_EQ(log.lines.size(), 1u) << body;
    EXPECT_EQ(log.lines[0].find(kAppId), std::string::npos) << log.lines[0];
    EXPECT_EQ(log.lines[0].find('\n'), std::string::npos);
    EXPECT_EQ(storedRates(), initial);
    EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
  }
}

TEST_F(CurrencyRatesTest, UnreachableOrSilentServiceChangesNothingAndReturns) {
  // With the last field set the server takes the request but lets the client wait, so this covers
  // the time limit, while the unused port covers a refused connection.
  FakeHttpServer silent([](const std::string&) { return FakeHttpServer::Reply{200, "", true}; });
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(test::unusedPort());
  for (const auto& base : {unreachable, silent.baseUrl()}) {
    // The fixture's clock is pinned and would show no time passing, so the wait is measured on the
    // steady clock.
    auto started = std::chrono::steady_clock::now();
    manager(base).updateRatesIfNeeded(*store, prefs);
    // The limit is 400 ms; far more than that means the time limit did not hold.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << base;
    EXPECT_EQ(storedRates(), initial);
    EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
  }
  // The silent server did receive the request, so the client gave up waiting and not while
  // connecting. Neither failure is logged, in contrast to replies that arrive but cannot be
  // decoded.
  EXPECT_EQ(silent.targets().size(), 1u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(CurrencyRatesTest, EveryFailureIsReportedWithItsReasonAndChangesNothing) {
  using Reply = FakeHttpServer::Reply;
  struct Case {
    const char* name;
    FakeHttpServer::Handler handler;
    const char* reason;  // a part of the failure text
  };
  const Case cases[] = {
      {"malformed JSON", FakeHttpServer::always(R"({"rates":{"EUR":0.9)"), "parse error"},
      {"server error", FakeHttpServer::always("<html>oops " + kAppId + "</html>", 500), "HTTP 500"},
      {"wrong shape", FakeHttpServer::always(R"({"rates":[0.9]})"), "not an object"},
      {"endless redirects",
       [](const std::string& target) {
         // Sends each request back to its own target, so following the redirects would never end.
         return Reply{302, "", false, target};
       },
       "redirect"},
      {"silence",
       [](const std::string&) {
         return Reply{200, "", true};
       },
       "timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server(c.handler);
    // The cases share one store and one set of preferences. They stay independent because a
    // failure leaves the last update at 0, so the next case is still due and does not return
    // notDue.
    auto outcome = manager(server.baseUrl()).updateRatesIfNeeded(*store, prefs);
    EXPECT_EQ(outcome.status, RatesUpdateOutcome::Status::failed);
    EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << outcome.failure;
    EXPECT_EQ(outcome.failure.find(kAppId), std::string::npos) << outcome.failure;
    EXPECT_EQ(outcome.failure.find('\n'), std::string::npos);
    EXPECT_EQ(storedRates(), initial);
    EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
  }

  FakeHttpServer good(FakeHttpServer::always(kReply));
  EXPECT_EQ(manager(good.baseUrl()).updateRatesIfNeeded(*store, prefs).status, RatesUpdateOutcome::Status::updated);
  // This is a new manager, so notDue has to come from what the first update stored and not from
  // anything a manager remembers.
  EXPECT_EQ(manager(good.baseUrl()).updateRatesIfNeeded(*store, prefs).status, RatesUpdateOutcome::Status::notDue);
}

TEST_F(CurrencyRatesTest, UpdateRateSaysWhyItSetNothing) {
  FakeHttpServer server(FakeHttpServer::always(kReply));
  auto gbp = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("GBP"), {}, {}}).front();
  // The result is empty when the rate was set and otherwise holds the reason. Here the service
  // answers, but its reply has no GBP, so the reason names that code.
  auto missing = manager(server.baseUrl()).updateRate(*gbp);
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("GBP"), std::string::npos) << *missing;
  auto unreachable = manager("http://127.0.0.1:" + std::to_string(test::unusedPort())).updateRate(*gbp);
  ASSERT_TRUE(unreachable.has_value());
  EXPECT_EQ(gbp->rate(), 0.8);

  auto eur = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("EUR"), {}, {}}).front();
  EXPECT_EQ(manager(server.baseUrl()).updateRate(*eur), std::nullopt);
  EXPECT_EQ(eur->rate(), 0.9);
}

// The reference rates of a day, per euro: the dollar at 1.25, so the euro is 0.8 per dollar.
const std::string kReferenceRates = R"(<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
  <Cube><Cube time='2026-05-27'>
    <Cube currency='USD' rate='1.25'/><Cube currency='JPY' rate='150'/><Cube currency='GBP' rate='0.85'/>
  </Cube></Cube>
</gesmes:Envelope>)";
// Appended to the fake server's address and compared with the target it recorded, so the
// configured address must be requested as it stands.
const std::string kReferencePath = "/stats/eurofxref/eurofxref-daily.xml";

TEST_F(CurrencyRatesTest, WithoutAnAppIdTheReferenceRatesAreTakenInDollars) {
  FakeHttpServer reference(FakeHttpServer::always(kReferenceRates));
  FakeHttpServer service(FakeHttpServer::always(kReply));
  // The empty app id is what selects the reference rates. Both servers listen, so a request sent
  // to the wrong one would be counted.
  auto rates = CurrencyRatesManager(
      RatesService{service.baseUrl(), Secret(), HttpOptions{200ms, 400ms}, reference.baseUrl() + kReferencePath});
  EXPECT_EQ(rates.updateRatesIfNeeded(*store, prefs).status, RatesUpdateOutcome::Status::updated);

  EXPECT_TRUE(service.targets().empty());
  EXPECT_EQ(reference.targets(), std::vector<std::string>{kReferencePath});
  auto stored = storedRates();
  EXPECT_EQ(stored["USD"], 1.0);
  // The document gives units per euro, so each rate is divided by the dollar's: EUR is 1 / 1.25 =
  // 0.8 and GBP is 0.85 / 1.25 = 0.68. JPY would become 150 / 1.25 = 120 if it were automatic.
  EXPECT_DOUBLE_EQ(stored["EUR"], 0.8);
  EXPECT_DOUBLE_EQ(stored["GBP"], 0.68);
  EXPECT_EQ(stored["JPY"], 150.0) << "automatic updates off";
  EXPECT_EQ(prefs.lastRatesUpdate(), secondsOf(clock.now()));
  EXPECT_TRUE(log.lines.empty());

  // The same daily rule.
  clock.set(clock.now() + 3h);
  EXPECT_EQ(rates.updateRatesIfNeeded(*store, prefs).status, RatesUpdateOutcome::Status::notDue);
  EXPECT_EQ(reference.targets().size(), 1u);
}

TEST_F(CurrencyRatesTest, AnAppIdTakesPrecedenceOverTheReferenceRates) {
  FakeHttpServer reference(FakeHttpServer::always(kReferenceRates));
  FakeHttpServer service(FakeHttpServer::always(kReply));
  CurrencyRatesManager(
      RatesService{service.baseUrl(), Secret(kAppId), HttpOptions{200ms, 400ms}, reference.baseUrl() + kReferencePath})
      .updateRatesIfNeeded(*store, prefs);
  EXPECT_TRUE(reference.targets().empty());
  EXPECT_EQ(service.targets().size(), 1u);
  // 0.9 is the service's rate; the reference document would have given 0.8.
  EXPECT_EQ(storedRates()["EUR"], 0.9);
}

TEST_F(CurrencyRatesTest, ReferenceRatesThatFailChangeNothingAndOnlyAnUnreadableReplyIsLogged) {
  struct Case {
    const char* name;
    FakeHttpServer::Handler handler;  // none: nothing listens
    const char* reason;
    bool logged;
  };
  const Case cases[] = {
      {"not XML", FakeHttpServer::always(kReply), "not valid XML", true},
      {"no dollar",
       FakeHttpServer::always("<Envelope><Cube time='2026-05-27'><Cube currency='JPY' rate='150'/></Cube></Envelope>"),
       "US dollar", true},
      {"server error", FakeHttpServer::always("<html>busy</html>", 503), "HTTP 503", true},
      {"unreachable", nullptr, "failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    // Holds a server only for cases with a handler. It is declared inside the loop, so it lasts
    // for the request and is gone before the next case.
    std::optional<FakeHttpServer> server;
    std::string url = "http://127.0.0.1:" + std::to_string(test::unusedPort());
    if (c.handler) url = server.emplace(c.handler).baseUrl();
    // The service address can stay empty because without an app id that service is not used.
    auto outcome = CurrencyRatesManager(RatesService{"", Secret(), HttpOptions{200ms, 400ms}, url + kReferencePath})
                       .updateRatesIfNeeded(*store, prefs);
    EXPECT_EQ(outcome.status, RatesUpdateOutcome::Status::failed);
    EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << outcome.failure;
    // A reply that arrives but cannot be used is logged, an HTTP 503 included; a connection that
    // never came about is only reported in the outcome.
    EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u);
    EXPECT_EQ(storedRates(), initial);
    EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
  }
}

TEST_F(CurrencyRatesTest, WithNeitherSourceNothingIsRequested) {
  FakeHttpServer server(FakeHttpServer::always(kReply));
  // A server is listening at the service address, yet it must stay unasked, since an address
  // without an app id is not a source.
  auto rates = manager(server.baseUrl(), "");
  EXPECT_EQ(rates.updateRatesIfNeeded(*store, prefs).status, RatesUpdateOutcome::Status::failed);
  auto eur = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("EUR"), {}, {}}).front();
  auto why = rates.updateRate(*eur);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("no exchange-rate source"), std::string::npos) << *why;

  EXPECT_TRUE(server.targets().empty());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(storedRates(), initial);
  EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
}

TEST_F(CurrencyRatesTest, AnUnusableBaseAddressChangesNothing) {
  // The scheme is not HTTP. The call must return without throwing and leave both the rates and the
  // update time alone.
  manager("ftp://rates.example").updateRatesIfNeeded(*store, prefs);
  EXPECT_EQ(storedRates(), initial);
  EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
}

TEST_F(CurrencyRatesTest, UpdateRateSetsOneCurrencyWithoutSaving) {
  FakeHttpServer server(FakeHttpServer::always(kReply));
  auto rates = manager(server.baseUrl());
  // Fetches through ctx, so it sees rates that are not saved yet. Calling front() needs at least
  // one match, so it works only for codes the fixture has seeded.
  auto byCode = [&](const std::string& code) {
    return ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs(code), {}, {}}).front();
  };
  rates.updateRate(*byCode("JPY"));  // automatic updates off does not matter here: the switch asked
  rates.updateRate(*byCode("GBP"));  // not in the reply

  EXPECT_EQ(byCode("JPY")->rate(), 140.5);
  EXPECT_EQ(byCode("GBP")->rate(), 0.8);
  EXPECT_EQ(byCode("EUR")->rate(), 1.0);
  // JPY now reads 140.5 through ctx but still 150 in the store: saving is up to the caller. The
  // update time is untouched too, so setting one rate does not use up the daily update.
  EXPECT_EQ(storedRates(), initial);
  EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
}

}  // namespace
}  // namespace brellow
