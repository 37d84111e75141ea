/*
 * Runs the command-line program on a temporary data folder and judges it by exit code, error
 * output and the records that later runs print. What one command leaves for the next is in that
 * folder's files, so each check also shows that the change was stored. Every folder is prepared
 * with "init" before other commands use it. Rate sources are chosen for a single run through
 * environment variables, mostly pointing at a fake local server whose recorded requests show
 * whether the program asked at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_http_server.h"
#include "support/run_cli.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;
using test::FakeHttpServer;

const std::string kAppId = "0123456789abcdef0123456789abcdef";

// Counts line ends, so an error message has to finish with a newline to count as one line; text
// without one counts as zero.
std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class CliCurrencyTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Every test starts from the seeded currencies, with USD the only one selected. If init fails,
  // the assertion here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(run({"init"}).exitCode, 0); }

  // The environment holds for this run alone, so a test has to pass it again for each command that
  // should reach a rate source.
  test::CliResult run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    return test::runOn(dir.path(), std::move(args), env);
  }
  // The stored currencies by code.
  std::map<std::string, json> currencies() {
    std::map<std::string, json> out;
    // Reads the store anew on each call, so a test that checks several fields of one moment keeps
    // the returned map.
    for (auto& c : test::recordsOn(dir.path(), "currencies")) out[c["code"]] = c;
    return out;
  }
  // The codes come out in alphabetical order because they are taken from a sorted map, so tests
  // can compare lists without regard to the order of selection.
  std::vector<std::string> selected() {
    std::vector<std::string> out;
    for (auto& [code, c] : currencies())
      if (c["isSelected"] == true) out.push_back(code);
    return out;
  }
  // A failure here is recorded but does not stop the test. The last argument labels the message,
  // so the list must not be empty.
  void ok(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    auto r = run(args, env);
    EXPECT_EQ(r.exitCode, 0) << args.back() << ": " << r.err;
  }
  // A failure: one line on stderr, a non-zero exit and the store as it was.
  std::string fails(const std::vector<std::string>& args) {
    // The printed listing is compared as a whole before and after, so a change to any currency it
    // shows is noticed, not just to the one named in the command.
    auto before = run({"records", "currencies"}).out;
    auto r = run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(run({"records", "currencies"}).out, before);
    return r.err;
  }
};

TEST_F(CliCurrencyTest, SelectingDeselectingAndTheMainCurrency) {
  ASSERT_EQ(selected(), std::vector<std::string>{"USD"});
  ok({"currency", "add", "EUR"});
  ok({"currency", "add", "gbp"});  // codes are read in either case
  ok({"currency", "add", "EUR"});  // already selected: nothing to do
  // The list holds EUR once although it was added twice, and "gbp" was matched to the stored GBP.
  EXPECT_EQ(selected(), (std::vector<std::string>{"EUR", "GBP", "USD"}));

  ok({"currency", "remove", "GBP"});
  ok({"currency", "remove", "JPY"});  // not selected: nothing to do
  EXPECT_EQ(selected(), (std::vector<std::string>{"EUR", "USD"}));

  ok({"currency", "main", "EUR"});
  auto all = currencies();
  EXPECT_EQ(all["EUR"]["isCurrent"], true);
  EXPECT_EQ(all["USD"]["isCurrent"], false);
  auto state = json::parse(run({"state", "currencies"}).out);
  EXPECT_EQ(state["currency"]["code"], "EUR");

  // The main currency must be one the user works with.
  EXPECT_NE(fails({"currency", "main", "JPY"}).find("JPY"), std::string::npos);
}

TEST_F(CliCurrencyTest, ADeselectedMainCurrencyGivesWayToTheNewOne) {
  ok({"currency", "add", "EUR"});
  ok({"currency", "remove", "USD"});
  EXPECT_EQ(currencies()["USD"]["isCurrent"], true);  // removing the main currency keeps it main
  // USD is no longer selected but still carries the main flag, so choosing EUR has to clear it
  // there as well.
  ok({"currency", "main", "EUR"});
  // Goes through all currencies and not just the selected ones; otherwise a flag left behind on
  // the deselected USD would be missed.
  std::vector<std::string> mains;
  for (auto& [code, c] : currencies())
    if (c["isCurrent"] == true) mains.push_back(code);
  EXPECT_EQ(mains, std::vector<std::string>{"EUR"});
}

TEST_F(CliCurrencyTest, TheLastSelectedCurrencyStays) {
  EXPECT_NE(fails({"currency", "remove", "USD"}).find("USD"), std::string::npos);
  EXPECT_EQ(selected(), std::vector<std::string>{"USD"});
}

TEST_F(CliCurrencyTest, DetailSettings) {
  ok({"currency", "short", "EUR", "on"});
  EXPECT_EQ(currencies()["EUR"]["isShortSymbol"], true);
  ok({"currency", "short", "EUR", "off"});
  EXPECT_EQ(currencies()["EUR"]["isShortSymbol"], false);

  // A custom rate needs the automatic updates off.
  fails({"currency", "rate", "EUR", "0.92"});
  ok({"currency", "auto", "EUR", "off"});
  EXPECT_EQ(currencies()["EUR"]["isAutomaticUpdates"], false);
  // The same command was refused above; the only difference is that automatic updates are now off.
  ok({"currency", "rate", "EUR", "0.92"});
  EXPECT_DOUBLE_EQ(currencies()["EUR"]["rate"].get<double>(), 0.92);
  // By now the stored rate is 0.92, and each refusal must leave it in place. "1.2.3" shows that a
  // valid beginning is not enough, and "inf" that a rate must be finite.
  for (const char* bad : {"0", "abc", "1.2.3", "inf"}) fails({"currency", "rate", "EUR", bad});

  // The dollar is the base of every rate.
  EXPECT_NE(fails({"currency", "auto", "USD", "off"}).find("1.0"), std::string::npos);
  // Checks the exit code only, unlike the refusals above, which also have to give one error line.
  EXPECT_NE(run({"currency", "short", "EUR", "maybe"}).exitCode, 0);
}

TEST_F(CliCurrencyTest, SwitchingAutomaticUpdatesOnFetchesTheRateAtOnce) {
  FakeHttpServer server(FakeHttpServer::always(R"({"rates":{"EUR":0.81,"GBP":0.7}})"));
  ok({"currency", "auto", "EUR", "off"});
  // A custom rate of 2 differs from the served 0.81, so the fetch that comes with switching on is
  // visible.
  ok({"currency", "rate", "EUR", "2"});
  ok({"currency", "auto", "EUR", "on"}, {{"BRELLOW_RATES_URL", server.baseUrl()}, {"BRELLOW_RATES_APP_ID", kAppId}});
  auto all = currencies();
  EXPECT_DOUBLE_EQ(all["EUR"]["rate"].get<double>(), 0.81);
  EXPECT_EQ(all["EUR"]["isAutomaticUpdates"], true);
  EXPECT_NE(all["GBP"]["rate"].get<double>(), 0.7);  // only the switched currency
}

TEST_F(CliCurrencyTest, AnUnknownCodeIsOneErrorLine) {
  // Each command is complete and well formed apart from the code, so the code is the one thing
  // left to refuse.
  const std::vector<std::vector<std::string>> commands = {
      {"currency", "add", "XYZ"},         {"currency", "remove", "XYZ"},      {"currency", "main", "XYZ"},
      {"currency", "rate", "XYZ", "1.5"}, {"currency", "short", "XYZ", "on"}, {"currency", "auto", "XYZ", "on"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    EXPECT_NE(fails(args).find("XYZ"), std::string::npos);
  }
}

TEST_F(CliCurrencyTest, RepairsRunOnceRightAfterTheFirstStart) {
  // init ends as the root screen starts: the repairs have run on the seeded data, so the ids
  // it made are final and nothing later renews them.
  const char* flags[] = {"DoubledCurrencies", "assignedIDs3/01/2025", "removeExpiredRecurrings3/18/2025",
                         "adjustCurrencySymbolsForUkrainians"};
  for (const char* flag : flags) EXPECT_EQ(run({"prefs", "get", flag}).out, "true\n") << flag;
  auto seeded = run({"records", "categories"}).out;
  // Asking for the repairs again must do nothing. A repeated id repair would give the categories
  // new ids and so change the listing.
  ok({"migrate"});
  EXPECT_EQ(run({"records", "categories"}).out, seeded);
}

TEST(CliRepairsTest, AStoreWithoutFlagsIsRepairedBeforeAnyCommandReadsIt) {
  test::TempDir dir;
  auto run = [&](std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args)); };
  ASSERT_EQ(run({"init"}).exitCode, 0);
  auto seeded = run({"records", "categories"}).out;
  // As if the store came from an older version of the app, before the repairs existed, and
  // before the store kept a note of them.
  ASSERT_EQ(run({"prefs", "unset", "assignedIDs3/01/2025"}).exitCode, 0);
  // Both notes of the repair have to go, the flag in the preferences and the table in the store.
  // The next test loses only the preferences, and there no repair is repeated.
  test::execOnFile(dir / "store.sqlite", "DROP TABLE Meta");
  auto renewed = run({"records", "categories"}).out;
  EXPECT_NE(renewed, seeded);  // every category got a new id, before it was printed
  EXPECT_EQ(run({"prefs", "get", "assignedIDs3/01/2025"}).out, "true\n");
  // The repair recorded that it ran, so a second read prints the same ids and does not renew them
  // again.
  EXPECT_EQ(run({"records", "categories"}).out, renewed);
}

TEST(CliRepairsTest, LosingThePreferencesRepeatsNoRepair) {
  test::TempDir dir;
  auto run = [&](std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args)); };
  ASSERT_EQ(run({"init"}).exitCode, 0);
  auto seeded = run({"records", "categories"}).out;
  std::filesystem::remove(dir / "preferences.json");
  EXPECT_EQ(run({"records", "categories"}).out, seeded);  // ids saved elsewhere still work
  // The preferences file was deleted, yet the flag reads true again, so it is restored from the
  // note kept in the store.
  EXPECT_EQ(run({"prefs", "get", "assignedIDs3/01/2025"}).out, "true\n");
}

// The reference rates of a day, per euro: a dollar is 0.8 euro.
const std::string kReferenceRates = R"(<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
  <Cube><Cube time='2026-03-13'><Cube currency='USD' rate='1.25'/><Cube currency='CHF' rate='1.1'/></Cube></Cube>
</gesmes:Envelope>)";

TEST_F(CliCurrencyTest, WithoutAnAppIdTheReferenceRatesAreTaken) {
  // Runs the program on each call, so it gives the time as stored at that moment.
  auto timestamp = [&] { return json::parse(run({"state", "currencies"}).out)["ratesTimestamp"]; };
  EXPECT_EQ(timestamp(), "Never");
  FakeHttpServer server(FakeHttpServer::always(kReferenceRates));
  const std::map<std::string, std::string> env{{"BRELLOW_ECB_RATES_URL", server.baseUrl() + "/daily.xml"}};

  auto r = run({"rates", "update"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/daily.xml"});
  // The document has 1.25 dollars to the euro, and 1 / 1.25 = 0.8.
  EXPECT_DOUBLE_EQ(currencies()["EUR"]["rate"].get<double>(), 0.8);
  EXPECT_NE(timestamp(), "Never");

  // Switching a currency on fetches its rate at once, from the same source.
  ok({"currency", "auto", "CHF", "off"});
  ok({"currency", "rate", "CHF", "3"});
  ok({"currency", "auto", "CHF", "on"}, env);
  // 1.1 / 1.25 = 0.88, which replaces the custom rate of 3.
  EXPECT_DOUBLE_EQ(currencies()["CHF"]["rate"].get<double>(), 0.88);
  // The second request came right after a successful update, so switching a currency on does not
  // wait for the next daily update.
  EXPECT_EQ(server.targets().size(), 2u);
}

TEST_F(CliCurrencyTest, WithNoSourceAtAllRatesUpdateSaysSoOnce) {
  // The null takes away the reference source, and no app id is given either, so nothing is left to
  // ask.
  std::ofstream(dir / "config.json") << R"({"ecbRatesUrl": null})";
  const std::map<std::string, std::string> fileOnly{{"BRELLOW_ECB_RATES_URL", ""}};  // empty: not set
  auto before = run({"records", "currencies"}).out;
  auto r = run({"rates", "update"}, fileOnly);
  // Having no source is not treated as a failure: the command explains itself in one line but
  // still exits with zero, and no update time is recorded.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("no exchange-rate source"), std::string::npos) << r.err;
  EXPECT_EQ(run({"records", "currencies"}).out, before);
  EXPECT_EQ(run({"prefs", "get", "lastRatesUpdate"}).out, "null\n");

  // The switch works all the same; its rate waits for a source.
  ok({"currency", "auto", "EUR", "off"});
  // The switch is stored even though no rate could be fetched. This differs from a configured
  // service that fails, where the same command is refused and automatic updates stay off.
  auto on = run({"currency", "auto", "EUR", "on"}, fileOnly);
  EXPECT_EQ(on.exitCode, 0) << on.err;
  EXPECT_NE(on.err.find("no exchange-rate source"), std::string::npos) << on.err;
  EXPECT_EQ(currencies()["EUR"]["isAutomaticUpdates"], true);
}

TEST_F(CliCurrencyTest, RatesUpdateSetsTheRatesOfAutomaticCurrenciesOnceADay) {
  FakeHttpServer server(FakeHttpServer::always(R"({"rates":{"USD":1,"EUR":0.9,"GBP":0.75}})"));
  const std::map<std::string, std::string> env{{"BRELLOW_RATES_URL", server.baseUrl()},
                                               {"BRELLOW_RATES_APP_ID", kAppId}};
  ok({"currency", "auto", "GBP", "off"});
  ok({"currency", "rate", "GBP", "0.5"});

  auto r = run({"rates", "update"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find(kAppId), std::string::npos);
  auto all = currencies();
  EXPECT_DOUBLE_EQ(all["EUR"]["rate"].get<double>(), 0.9);
  // The reply offers 0.75 for GBP, but its automatic updates are off, so the custom 0.5 stays.
  EXPECT_DOUBLE_EQ(all["GBP"]["rate"].get<double>(), 0.5);
  ASSERT_EQ(server.targets().size(), 1u);
  EXPECT_EQ(server.targets()[0], "/api/latest.json?app_id=" + kAppId);
  EXPECT_NE(run({"prefs", "get", "lastRatesUpdate"}).out, "null\n");

  // This is a separate run, so the daily rule has to work from the stored update time. Skipping
  // the request still counts as success.
  ok({"rates", "update"}, env);
  EXPECT_EQ(server.targets().size(), 1u);
}

TEST_F(CliCurrencyTest, RateServiceFailuresAreOneErrorLineAndChangeNothing) {
  using Reply = FakeHttpServer::Reply;
  // Puts EUR in a state that both commands below would change if they succeeded: updates are off
  // and the rate is 2.
  ok({"currency", "auto", "EUR", "off"});
  ok({"currency", "rate", "EUR", "2"});
  const auto before = run({"records", "currencies"}).out;
  struct Case {
    const char* name;
    FakeHttpServer::Handler handler;  // none: nothing listens
  };
  const Case cases[] = {
      {"malformed JSON", FakeHttpServer::always("{\"rates\":")},
      {"server error", FakeHttpServer::always("Internal error for " + kAppId, 500)},
      {"wrong shape", FakeHttpServer::always(R"({"data":{"EUR":0.9}})")},
      {"endless redirects",
       [](const std::string& target) {
         return Reply{302, "", false, target};
       }},
      {"unreachable", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FakeHttpServer> server;
    std::string url = "http://127.0.0.1:" + std::to_string(test::unusedPort());
    if (c.handler) url = server.emplace(c.handler).baseUrl();
    const std::map<std::string, std::string> env{{"BRELLOW_RATES_URL", url}, {"BRELLOW_RATES_APP_ID", kAppId}};
    // Both ways of asking for rates are tried on each failure. The second also has a setting to
    // change, and it must not be stored when the fetch fails.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rates", "update"}, std::vector<std::string>{"currency", "auto", "EUR", "on"}}) {
      auto r = run(args, env);
      EXPECT_NE(r.exitCode, 0) << args[0];
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      // The "server error" body repeats the app id, so this check would catch a message that
      // quotes the reply.
      EXPECT_EQ(r.err.find(kAppId), std::string::npos) << r.err;
      // The listing includes the automatic updates setting, so this also shows that the switch
      // stayed off.
      EXPECT_EQ(run({"records", "currencies"}).out, before);
    }
    EXPECT_EQ(run({"prefs", "get", "lastRatesUpdate"}).out, "null\n");
  }
}

TEST_F(CliCurrencyTest, StateNeverAsksTheRateService) {
  FakeHttpServer server(FakeHttpServer::always(R"({"rates":{"EUR":0.9}})"));
  auto r = run({"state", "currencies"}, {{"BRELLOW_RATES_URL", server.baseUrl()}, {"BRELLOW_RATES_APP_ID", kAppId}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The service is fully configured and no update has been made yet, so only the nature of the
  // command keeps it from asking.
  EXPECT_TRUE(server.targets().empty());
  // ...but it runs the repairs before it loads.
  EXPECT_EQ(run({"prefs", "get", "DoubledCurrencies"}).out, "true\n");
}

TEST(CliFirstStartTest, InitUpdatesTheRatesWhenTheServiceIsConfigured) {
  FakeHttpServer server(FakeHttpServer::always(R"({"rates":{"EUR":0.88}})"));
  test::TempDir dir;
  auto r =
      test::runOn(dir.path(), {"init"}, {{"BRELLOW_RATES_URL", server.baseUrl()}, {"BRELLOW_RATES_APP_ID", kAppId}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first start makes a single request, and the seeded EUR already has the fetched rate when
  // init ends.
  EXPECT_EQ(server.targets().size(), 1u);
  auto all = json::parse(test::runOn(dir.path(), {"records", "currencies"}).out);
  auto eur = std::find_if(all.begin(), all.end(), [](const json& c) { return c["code"] == "EUR"; });
  // Stops the test if there is no EUR record, since the next line reads through the iterator.
  ASSERT_NE(eur, all.end());
  EXPECT_DOUBLE_EQ((*eur)["rate"].get<double>(), 0.88);

  // Without a service the first start says nothing about rates.
  test::TempDir quiet;
  auto q = test::runOn(quiet.path(), {"init"});
  EXPECT_EQ(q.exitCode, 0);
  EXPECT_EQ(q.err, "");
}

}  // namespace
}  // namespace brellow
