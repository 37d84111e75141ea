/*
 * Runs the whole web server on a free loopback port and talks to it over real HTTP. The test's own
 * thread plays the main thread: `start()` puts the listener on a second thread, and the request
 * helpers send from a third while this one runs the main queue, without which requests that need
 * it would get no answer. Store contents, preferences and the cloud have to be set before
 * `start()`. Because the app's sessions live in this process, tests can also read or change a
 * browser's model directly and compare it with what HTTP shows.
 */
#include "screens/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/view_state_json.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "screens/state_api.h"
#include "support/run_cli.h"
#include "support/store_fixture.h"
#include "sync/local_only_cloud.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kWeb = BRELLOW_WEB_SOURCE;
// Built by repetition so that a wrong token of the same length is as easy to make.
const std::string kToken(64, 'a');

// A server on a free port of 127.0.0.1, with this thread as its main thread.
class WebServerTest : public ::testing::Test, public test::StoreSetup {
 protected:
  RealRuntime runtime;
  LocalOnlyCloud cloud;
  // A pointer, so that a test can put another cloud in place; `start()` dereferences it, so a
  // later change has no effect on the app.
  CloudDatabase* cloudDb = &cloud;
  Settings settings;
  std::unique_ptr<WebApp> app;
  std::unique_ptr<WebServer> server;
  // Has to be joined before the fixture goes: destroying a joinable thread ends the process.
  std::thread listener;
  int port = 0;

  // The default policy has no token, as for a local browser; tests of wider access pass both
  // arguments. Templates and static files come from the source tree, so the real pages are served.
  void start(HostPolicy policy = {}, std::optional<std::string> token = std::nullopt) {
    app = std::make_unique<WebApp>(WebApp::Dependencies{
        *store, prefStore, runtime, settings, Templates::load(kWeb / "templates"), *cloudDb, std::move(token)});
    server = std::make_unique<WebServer>(runtime, *app, StaticFiles::load(kWeb / "static", {}), std::move(policy));
    // Port 0 lets the system choose, and `bind` returns the choice. Binding before the listener
    // thread starts means `port` is set before a client or `origin()` reads it.
    port = server->bind("127.0.0.1", 0);
    listener = std::thread([this] { server->listen(); });
  }

  void TearDown() override {
    // A test that never called `start()` has no listener to join.
    if (!server) return;
    // Joining directly would block the thread that the last requests wait for. The join therefore
    // runs elsewhere while this thread keeps emptying the main queue.
    server->stop();
    // Requests still waiting for the main thread get their answer before the listener ends.
    auto done = std::async(std::launch::async, [this] { listener.join(); });
    while (done.wait_for(10ms) != std::future_status::ready) runtime.mainQueue().runReady();
  }

  // Runs `fn` (HTTP calls) on another thread while this one serves the main queue.
  template <class F>
  auto onClient(F fn) {
    // Calling `fn` here would deadlock on a request that needs the main queue. The loop alternates
    // between waiting 1 ms for the result and running what is ready.
    auto result = std::async(std::launch::async, fn);
    while (result.wait_for(1ms) != std::future_status::ready) runtime.mainQueue().runReady();
    // Also rethrows whatever `fn` threw, so a failure on the client thread reaches the test.
    return result.get();
  }

  // A new client for each call, so no connection or cookie carries over. The read timeout turns an
  // answer that never comes into a failed result instead of a hang.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    return c;
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Posts need the server's own origin to get past the cross-site check. With an empty cookie no
  // Cookie header is sent at all, which is the case of a browser on its first visit.
  httplib::Headers sameOrigin(const std::string& cookie = "") const {
    httplib::Headers h{{"Origin", origin()}};
    if (!cookie.empty()) h.emplace("Cookie", cookie);
    return h;
  }

  struct Answer {
    // Stays 0 when no HTTP answer arrived, so a transport failure cannot pass for an expected
    // status.
    int status = 0;
    std::string body;
    httplib::Headers headers;
    // A header that is absent and one that is empty both read as "", which is how the tests check
    // that no cookie was set.
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? "" : it->second;
    }
    // "brellow_session=ID" from Set-Cookie.
    std::string cookie() const {
      auto c = header("Set-Cookie");
      // Without a semicolon `find` gives npos and the whole text is kept, so an absent header
      // yields "". For "brellow_session=ab; Path=/" the result is "brellow_session=ab", ready to
      // send back as a Cookie header.
      return c.substr(0, c.find(';'));
    }
  };
  static Answer answer(const httplib::Result& r) {
    if (!r) return {};
    return {r->status, r->body, r->headers};
  }
  Answer get(const std::string& path, httplib::Headers headers = {}) {
    // Capturing by reference works because `onClient` does not return before the lambda has
    // finished.
    return onClient([&] { return answer(client().Get(path.c_str(), headers)); });
  }
  Answer post(const std::string& path, const std::string& form, httplib::Headers headers) {
    return onClient(
        [&] { return answer(client().Post(path.c_str(), headers, form, "application/x-www-form-urlencoded")); });
  }
};

TEST_F(WebServerTest, AFirstVisitGetsTheOnboardingAndASessionCookie) {
  start();
  Answer a = get("/");
  EXPECT_EQ(a.status, 200);
  for (const char* text : {"Own your month.", "Lightweight &amp; Fast", "Cloud Data Storing", "Respects Privacy",
                           "What do you want to track", "Transactions &amp; Accounts", "Select an Option to Continue"})
    EXPECT_NE(a.body.find(text), std::string::npos) << text;
  const std::string setCookie = a.header("Set-Cookie");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(setCookie.rfind("brellow_session=", 0), 0u) << setCookie;
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=", "Path=/"})
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << attribute;
  // The same browser keeps its session.
  EXPECT_EQ(get("/", {{"Cookie", a.cookie()}}).header("Set-Cookie"), "");
}

// A path that exists but not for this method gives 405, an unknown one 404. The path that climbs
// out of the static directory is answered like any unknown file.
TEST_F(WebServerTest, Routing) {
  start();
  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"GET", "/no/such/page", 404},
      {"GET", "/api/nothing", 404},
      {"GET", "/api/state/nothing", 404},
      {"GET", "/active", 405},
      {"POST", "/", 405},
      {"GET", "/fragments/nothing", 404},
      {"GET", "/static/css/app.css", 200},
      {"GET", "/static/nothing.js", 404},
      {"GET", "/static/../CMakeLists.txt", 404},
      {"GET", "/api/state/balance", 200},
  };
  for (const auto& c : cases) {
    // The POST carries the server's own origin, so a 403 for a cross-site request cannot get in
    // the way of the 405.
    Answer a = std::string(c.method) == "GET" ? get(c.path) : post(c.path, "", sameOrigin());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(a.body.find("/work/"), std::string::npos) << "no paths in answers";
  }
  EXPECT_EQ(get("/static/js/app.js").header("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(WebServerTest, TheStateApiAnswersTheModelsJson) {
  // Done before the server starts, so the first page already finds an onboarded user with data and
  // its session gets a model.
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  Answer root = get("/");
  ASSERT_EQ(root.status, 200);
  Answer a = get("/api/state/accounts", {{"Cookie", root.cookie()}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
  Json body = Json::parse(a.body);
  // `substr(16)` drops "brellow_session=", which is 16 characters, and leaves the session ID. The
  // model can be read directly because this thread is the main thread and is not running the queue
  // meanwhile.
  EXPECT_EQ(body, toJson(app->sessions().find(root.cookie().substr(16), now())->model->accounts()));
  // What the command line prints for the same store.
  test::CliResult cli = test::runOn(dir.path(), {"state", "accounts"});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(body, Json::parse(cli.out));
}

TEST_F(WebServerTest, EveryAnswerCarriesTheContentSecurityPolicy) {
  start();
  // One page, one static file and one error, since these are answered in different ways and could
  // each lose the headers.
  for (const char* path : {"/", "/static/css/app.css", "/no/such/page"}) {
    Answer a = get(path);
    EXPECT_EQ(a.header("Content-Security-Policy"), contentSecurityPolicy()) << path;
    EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff") << path;
  }
  // Catches the source keywords `'unsafe-inline'` and `'unsafe-eval'` with one search.
  EXPECT_EQ(contentSecurityPolicy().find("unsafe"), std::string::npos);
}

// The Host header is checked for static files as well as pages. A page on another site whose name
// resolves to this machine would still send its own host name, and 421 stops it there.
TEST_F(WebServerTest, AForeignHostNameIsRefused) {
  start();
  EXPECT_EQ(get("/", {{"Host", "evil.example:" + std::to_string(port)}}).status, 421);
  EXPECT_EQ(get("/static/css/app.css", {{"Host", "evil.example"}}).status, 421);
  EXPECT_EQ(get("/", {{"Host", "localhost:" + std::to_string(port)}}).status, 200);
}

TEST_F(WebServerTest, ACrossSitePostIsRefusedAndChangesNothing) {
  start();
  const std::string cookie = get("/").cookie();
  // Three ways to fail: a foreign Origin, a browser's own cross-site mark, and neither header. The
  // last shows that a post has to prove its origin. The cookie is valid each time, so it is not
  // what causes the refusal.
  EXPECT_EQ(post("/onboarding/layout", "layout=1", {{"Origin", "http://evil.example"}, {"Cookie", cookie}}).status,
            403);
  EXPECT_EQ(post("/onboarding/layout", "layout=1", {{"Sec-Fetch-Site", "cross-site"}, {"Cookie", cookie}}).status, 403);
  EXPECT_EQ(post("/onboarding/layout", "layout=1", {{"Cookie", cookie}}).status, 403);
  // Asks the raw store whether anything was written; the typed getter returns a plain bool and
  // could not tell "never chosen" from "chose no".
  EXPECT_FALSE(prefStore.object(std::string(prefkey::useAccounts)).has_value());

  Answer ok = post("/onboarding/layout", "layout=0", sameOrigin(cookie));
  EXPECT_EQ(ok.status, 303);
  EXPECT_FALSE(prefs.useAccounts());
  // The choice also has to reach the session's page: Get Started is offered once a layout is
  // stored.
  EXPECT_NE(get("/", {{"Cookie", cookie}}).body.find("Get Started"), std::string::npos);
}

TEST_F(WebServerTest, FormInputIsCheckedWithAReadableMessage) {
  start();
  const std::string cookie = get("/").cookie();
  // Beyond a wrong number and a wrong field name, two values are bad only after decoding: `%FF`
  // becomes a byte that is not UTF-8, and `1%00` becomes two bytes, which must not pass as "1".
  for (const char* form : {"layout=2", "layout=%FF", "other=1", "layout=1%00"}) {
    Answer a = post("/onboarding/layout", form, sameOrigin(cookie));
    EXPECT_EQ(a.status, 400) << form;
    EXPECT_NE(a.body.find("Choose one of the two options."), std::string::npos) << form;
  }
  EXPECT_FALSE(prefStore.object(std::string(prefkey::useAccounts)).has_value());
  // Get Started waits for a choice.
  EXPECT_EQ(post("/onboarding/start", "", sameOrigin(cookie)).status, 400);
  EXPECT_FALSE(prefs.isOnboarded());
}

TEST_F(WebServerTest, BodiesAreCapped) {
  start();
  const std::string cookie = get("/").cookie();
  // The prefix "layout=1&pad=" adds 13 bytes to a padding that alone fills the limit. The layout
  // itself is valid, so only the size can explain the refusal.
  std::string big = "layout=1&pad=" + std::string(kFormBodyLimit, 'x');
  EXPECT_EQ(post("/onboarding/layout", big, sameOrigin(cookie)).status, 413);
  EXPECT_FALSE(prefStore.object(std::string(prefkey::useAccounts)).has_value());
}

TEST_F(WebServerTest, BeyondLoopbackEverythingButStaticFilesNeedsTheToken) {
  // The socket is still bound to loopback; the policy alone makes the server act as if it were
  // reachable from elsewhere.
  start(HostPolicy{.loopbackOnly = false}, kToken);
  for (const char* path : {"/", "/api/state/balance", "/fragments/balance", "/events"})
    EXPECT_EQ(get(path).status, 401) << path;
  // The origin is right, so the 401 comes from the absent session and not from the cross-site
  // check.
  EXPECT_EQ(post("/onboarding/layout", "layout=1", sameOrigin()).status, 401);
  EXPECT_EQ(get("/static/css/app.css").status, 200);
  EXPECT_NE(get("/").body.find("Access token"), std::string::npos);  // the sign-in form

  // A session cookie made for a local browser is no key here.
  Answer wrong = post("/login", "token=" + std::string(64, 'b'), sameOrigin());
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.header("Set-Cookie"), "");
  // The right token does not help a login posted from another origin.
  EXPECT_EQ(post("/login", "token=" + kToken, {{"Origin", "http://evil.example"}}).status, 403);

  Answer ok = post("/login", "token=" + kToken, sameOrigin());
  ASSERT_EQ(ok.status, 303);
  const std::string setCookie = ok.header("Set-Cookie");
  // 604800 seconds are seven days.
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=604800"})
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << attribute;
  // This login came over plain HTTP, where a browser would not send a Secure cookie back.
  EXPECT_EQ(setCookie.find("Secure"), std::string::npos);
  EXPECT_EQ(get("/", {{"Cookie", ok.cookie()}}).status, 200);
  EXPECT_EQ(get("/api/state/balance", {{"Cookie", ok.cookie()}}).status, 200);
  // The cookie name is right, but the server never issued this ID.
  EXPECT_EQ(get("/", {{"Cookie", "brellow_session=" + std::string(64, '0')}}).status, 401);

  // Behind a TLS proxy the cookie is only sent over HTTPS.
  httplib::Headers viaTls = sameOrigin();
  viaTls.emplace("X-Forwarded-Proto", "https");
  EXPECT_NE(post("/login", "token=" + kToken, viaTls).header("Set-Cookie").find("; Secure"), std::string::npos);
}

TEST_F(WebServerTest, FailedLoginsAreThrottled) {
  start(HostPolicy{.loopbackOnly = false}, kToken);
  // Uses up the free attempts, each still answered 401, so the next login is the first to be
  // throttled.
  for (int i = 0; i < LoginThrottle::kFreeAttempts; ++i)
    EXPECT_EQ(post("/login", "token=nope", sameOrigin()).status, 401) << i;
  // Even the right token waits now.
  Answer a = post("/login", "token=" + kToken, sameOrigin());
  EXPECT_EQ(a.status, 429);
  // The header and the page text below have to name the same wait.
  EXPECT_EQ(a.header("Retry-After"), "2");
  EXPECT_NE(a.body.find("Too many attempts. Try again in 2 seconds."), std::string::npos);
  EXPECT_EQ(a.header("Set-Cookie"), "");
}

TEST_F(WebServerTest, ASessionExpires) {
  // Pinned before the login, so the session's lifetime counts from a known instant.
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  start(HostPolicy{.loopbackOnly = false}, kToken);
  const std::string cookie = post("/login", "token=" + kToken, sameOrigin()).cookie();
  clock.set(clock.now() + BrowserSessions::kLifetime - 1s);
  EXPECT_EQ(get("/", {{"Cookie", cookie}}).status, 200);
  // Now exactly `kLifetime` after the login, and the session is gone: the end of the lifetime is
  // excluded. The request one second earlier did not extend it either.
  clock.set(clock.now() + 1s);
  EXPECT_EQ(get("/", {{"Cookie", cookie}}).status, 401);
}

TEST_F(WebServerTest, AModelChangeBecomesAnEventOnThePagesStream) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  BrowserSession* session = app->sessions().find(cookie.substr(16), now());
  ASSERT_TRUE(session && session->model);
  // Lets work left over from making the page finish, so its changes fall before the position taken
  // next and are not sent as news.
  runtime.runUntilIdle();
  const std::string since = app->sessions().position(*session);

  // Carries the text from the reader thread to this one. It may be set only once, as a second
  // `set_value` throws, and `done` sees to that.
  std::promise<std::string> received;
  std::atomic<bool> open{false};
  std::thread reader([&] {
    std::string seen;
    bool done = false;
    httplib::Client c = client();
    c.Get(("/events?since=" + since).c_str(), {{"Cookie", cookie}}, [&](const char* data, std::size_t n) {
      open = true;
      seen.append(data, n);
      // The inner search finds the event, the outer one the blank line that ends it, so a
      // half-received event does not count. If the event is not there yet, the outer search starts
      // at npos and finds nothing.
      if (!done && seen.find("\n\n", seen.find("event: showDeleteConfirmation")) != std::string::npos) {
        done = true;
        received.set_value(seen);
        // Returning false makes the client cancel the request, the only way out of a stream that
        // would otherwise stay open.
        return false;
      }
      return true;
    });
    // Reached without `done` when the stream ended early. The promise is still fulfilled, so the
    // main thread stops waiting and the checks below report what did arrive.
    if (!done) received.set_value(seen);
  });
  auto result = received.get_future();
  while (!open || session->streams.empty()) runtime.mainQueue().runReady(), std::this_thread::sleep_for(5ms);
  // Called only after the client has read its first bytes and the session has a stream, so the
  // event has to travel over the open connection.
  session->model->dismissDeleteConfirmation();
  while (result.wait_for(5ms) != std::future_status::ready) runtime.mainQueue().runReady();
  // The thread uses locals of this test by reference and has to end before they do.
  reader.join();
  const std::string stream = result.get();
  EXPECT_NE(stream.find("retry: 1000"), std::string::npos);
  EXPECT_NE(stream.find("event: showDeleteConfirmation\ndata: showDeleteConfirmation\n"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("event: balance"), std::string::npos) << "only what changed after the page was made";
}

// A cloud that already holds the user's data.
struct FullCloud final : CloudDatabase {
  // Claims one record whatever is asked, which is enough for the onboarding to see a cloud in use.
  std::size_t queryRecords(std::string_view, std::size_t) override { return 1; }
};

TEST_F(WebServerTest, TheOnboardingSeedsTheDefaultsUnlessTheCloudHoldsData) {
  start();
  ASSERT_EQ(get("/").status, 200);
  // The page is answered without waiting for the seeding, which is finished here.
  runtime.runUntilIdle();
  // A new context reads what is in the store, not objects another context already holds.
  auto fresh = store->newContext();
  EXPECT_EQ(fetchCategories(*fresh).size(), 22u);
}

TEST_F(WebServerTest, TheOnboardingLeavesAStoreAloneWhoseCloudHoldsData) {
  FullCloud full;
  // Has to precede `start()`, which hands the cloud to the app.
  cloudDb = &full;
  start();
  ASSERT_EQ(get("/").status, 200);
  runtime.runUntilIdle();
  auto fresh = store->newContext();
  EXPECT_TRUE(fetchCategories(*fresh).empty());
}

TEST_F(WebServerTest, TheDeleteConfirmationFollowsTheModel) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  AppViewModel& vm = *app->sessions().find(cookie.substr(16), now())->model;
  // Includes the dialog's ID, so a `data-open` on some other element cannot match.
  const std::string closed = "id=\"confirm-dialog\" aria-labelledby=\"confirm-title\" data-open=\"false\"";
  EXPECT_NE(get("/fragments/showDeleteConfirmation", {{"Cookie", cookie}}).body.find(closed), std::string::npos);

  // Sent straight to the model, as this is the main thread. No entry needs to have this ID for the
  // dialog to open.
  vm.send(action::ShowEntryDialog{Uuid::random()});
  Answer open = get("/fragments/showDeleteConfirmation", {{"Cookie", cookie}});
  EXPECT_NE(open.body.find("data-open=\"true\""), std::string::npos);
  EXPECT_NE(open.body.find("Do you want to delete this transaction?"), std::string::npos);

  Answer dismissed = post("/confirmation/dismiss", "", sameOrigin(cookie));
  EXPECT_EQ(dismissed.status, 200);
  // The post returns the closed dialog itself, so the page needs no second request.
  EXPECT_NE(dismissed.body.find(closed), std::string::npos);
  EXPECT_FALSE(vm.showDeleteConfirmation());
}

TEST_F(WebServerTest, APageVisibleAgainMakesTheModelActive) {
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  AppViewModel& vm = *app->sessions().find(cookie.substr(16), now())->model;
  // The page comes back the next day.
  clock.set(clock.now() + std::chrono::hours(24));
  EXPECT_EQ(post("/active", "", sameOrigin(cookie)).status, 204);
  // Equal to the instant and not just later, which the pinned clock makes possible.
  EXPECT_EQ(vm.updateTimestamp(), clock.now());  // materialised for the new day
}

}  // namespace
}  // namespace brellow::web
