/*
 * Runs the whole web server on a real socket and checks its answers as raw HTTP: routes, caching,
 * sessions, origin and host checks, body limits, login and event streams. A test prepares the
 * store, preferences and cloud, calls start(), then sends requests from helper threads while its
 * own thread plays the main thread and works off the queue. A request that needs the app is
 * answered only while that queue is being run, so a blocking call on the test thread would hang.
 * Because the test thread is also the models' thread, tests read and change sessions and models
 * directly between requests.
 */
#include "server/web_server.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "assembly/state_api.h"
#include "core/view_state_json.h"
#include "editing/input_rules.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "support/raw_http.h"
#include "support/run_cli.h"
#include "support/store_fixture.h"
#include "sync/local_only_cloud.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kWeb = BRELLOW_WEB_SOURCE;
// Asked for only in tests that hand it to start(); by default the server has no token.
const std::string kToken(64, 'a');

// A server on a free port of 127.0.0.1, with this thread as its main thread.
class WebServerTest : public ::testing::Test, public test::StoreSetup {
 protected:
  RealRuntime runtime;
  LocalOnlyCloud cloud;
  // A pointer, so that a test can put another cloud in place; it has to do so before start(),
  // which passes it to the app.
  CloudDatabase* cloudDb = &cloud;
  Settings settings;
  // The server works on *app, so it is declared after it and destroyed before it.
  std::unique_ptr<WebApp> app;
  std::unique_ptr<WebServer> server;
  std::thread listener;
  int port = 0;

  // Call it once per test. Both parameters default to a plain local server: the default host
  // policy and no token.
  void start(HostPolicy policy = {}, std::optional<std::string> token = std::nullopt) {
    // The static files as the build puts them beside the binary, htmx included.
    StaticFiles files = StaticFiles::load(std::filesystem::path(BRELLOW_WEB_BUILD) / "static", {});
    Templates templates = Templates::load(kWeb / "templates");
    // Has to happen before `files` is moved into the server, since the pages take their hashed
    // addresses from it.
    templates.useAssets(files.addresses());
    app = std::make_unique<WebApp>(
        WebApp::Dependencies{*store, prefStore, runtime, settings, std::move(templates), *cloudDb, std::move(token)});
    server = std::make_unique<WebServer>(runtime, *app, std::move(files), std::move(policy));
    // Port 0 lets the system choose a free one. Binding on this thread means that `port` is set
    // before the listener runs and before a test builds its first request.
    port = server->bind("127.0.0.1", 0);
    listener = std::thread([this] { server->listen(); });
  }

  // A test that never called start() has nothing to stop. The join runs on another thread because
  // this one must go on serving the main queue; joining here would block for ever if a request
  // were still waiting for it.
  void TearDown() override {
    if (!server) return;
    server->stop();
    // Requests still waiting for the main thread get their answer before the listener ends.
    auto done = std::async(std::launch::async, [this] { listener.join(); });
    while (done.wait_for(10ms) != std::future_status::ready) runtime.mainQueue().runReady();
  }

  // Runs `fn` (HTTP calls) on another thread while this one serves the main queue.
  template <class F>
  auto onClient(F fn) {
    // The test thread looks for the result every millisecond and runs the ready work in between.
    // It returns only when `fn` has ended, so `fn` may capture the caller's locals by reference,
    // and get() passes on an exception thrown in it.
    auto result = std::async(std::launch::async, fn);
    while (result.wait_for(1ms) != std::future_status::ready) runtime.mainQueue().runReady();
    return result.get();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // A POST is taken only with a sign that it comes from the app's own origin, so tests that mean
  // to get through send these fields. The cookie is left out when empty, as for a browser without
  // a session.
  test::RawFields sameOrigin(const std::string& cookie = "") const {
    test::RawFields h{{"Origin", origin()}};
    if (!cookie.empty()) h.emplace_back("Cookie", cookie);
    return h;
  }

  // The app model of a browser's session, made as its next request would.
  AppViewModel& modelOf(const std::string& cookie) {
    // "brellow_session=" has 16 characters, so substr(16) leaves the bare session id. The cookie
    // must belong to a live session, because the result of find() is followed unchecked.
    return app->sessions().model(*app->sessions().find(cookie.substr(16), now()));
  }

  using Answer = test::RawAnswer;
  Answer get(const std::string& path, test::RawFields headers = {}) {
    return onClient([&] { return test::roundTrip(port, test::requestText("GET", path, port, headers)); });
  }
  // Takes the headers by value since it adds the form's content type to them. No origin is added
  // here: a test chooses it itself.
  Answer post(const std::string& path, const std::string& form, test::RawFields headers) {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return onClient([&] { return test::roundTrip(port, test::requestText("POST", path, port, headers, form)); });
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
  // rfind with position 0 can match only at the start, so this checks that the cookie's name comes
  // first.
  EXPECT_EQ(setCookie.rfind("brellow_session=", 0), 0u) << setCookie;
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=", "Path=/"})
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << attribute;
  // The same browser keeps its session.
  EXPECT_EQ(get("/", {{"Cookie", a.cookie()}}).header("Set-Cookie"), "");
}

TEST_F(WebServerTest, Routing) {
  start();
  // A known path asked with the wrong method is a 405; an unknown path is a 404, under /api,
  // /fragments and /static too.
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
    // The POST carries the own origin, so its 405 comes from the route and not from the origin
    // check, which would answer 403.
    Answer a = std::string(c.method) == "GET" ? get(c.path) : post(c.path, "", sameOrigin());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(a.body.find("/work/"), std::string::npos) << "no paths in answers";
  }
  EXPECT_EQ(get("/static/js/app.js").header("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(WebServerTest, PagesAskForHashedFilesThatTheBrowserKeepsForGood) {
  start();
  Answer page = get("/");
  ASSERT_EQ(page.status, 200);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(page.body, found, std::regex(R"re(href="(/static/css/bundle\.[0-9a-f]{8}\.css)")re")))
      << page.body.substr(0, 2000);
  // The match refers into page.body and the next search overwrites it, so the address is copied
  // out first.
  const std::string sheet = found[1];
  ASSERT_TRUE(std::regex_search(page.body, found, std::regex(R"re(src="(/static/js/bundle\.[0-9a-f]{8}\.js)")re")));
  const std::string script = found[1];
  EXPECT_EQ(page.body.find("src=\"/static/js/app.js"), std::string::npos) << "one script, not one per file";

  // Only a name with the current hash may be kept for a year, because its bytes cannot change
  // under that name. Plain names and the redirect from an outdated hash must be asked for again:
  // the redirect's target changes with the next change of the file. "gzip;q=0" refuses gzip, so
  // the body comes unpacked.
  struct Case {
    std::string path;
    test::RawFields headers;
    int status;
    std::string cacheControl;
    std::string encoding;
  } cases[] = {
      {sheet, {}, 200, "public, max-age=31536000, immutable", ""},
      {sheet, {{"Accept-Encoding", "gzip, deflate, br"}}, 200, "public, max-age=31536000, immutable", "gzip"},
      {script, {{"Accept-Encoding", "gzip;q=0"}}, 200, "public, max-age=31536000, immutable", ""},
      {"/static/css/bundle.css", {}, 200, "no-cache", ""},
      {"/static/manifest.webmanifest", {}, 200, "no-cache", ""},
      {"/favicon.ico", {}, 200, "no-cache", ""},
      {"/static/css/bundle.0badc0de.css", {}, 302, "no-cache", ""},
      {"/static/css/none.0badc0de.css", {}, 404, "", ""},
      {"/static/bundles.txt", {}, 404, "", ""},
  };
  for (const auto& c : cases) {
    Answer a = get(c.path, c.headers);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.header("Cache-Control"), c.cacheControl) << c.path;
    EXPECT_EQ(a.header("Content-Encoding"), c.encoding) << c.path;
  }
  EXPECT_EQ(get("/static/css/bundle.0badc0de.css").header("Location"), sheet);
  EXPECT_EQ(get(sheet).header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(get(sheet).header("Vary"), "Accept-Encoding");
  // Asks for more than a token saving: the packed sheet has to be under a third of the plain one.
  EXPECT_LT(get(sheet, {{"Accept-Encoding", "gzip"}}).body.size() * 3, get(sheet).body.size());

  // A plain name is asked for again each time, and costs no body when unchanged.
  Answer plain = get("/static/manifest.webmanifest");
  ASSERT_NE(plain.header("ETag"), "");
  // If-None-Match may hold several tags. The first does not match and the second does, which is
  // enough for a 304.
  Answer again = get("/static/manifest.webmanifest", {{"If-None-Match", "\"x\", " + plain.header("ETag")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
}

TEST_F(WebServerTest, PagesMayEnterTheBackForwardCacheButDownloadsAreKeptNowhere) {
  // With data in the store and the onboarding done, the paths below lead to the app's own pages
  // instead of the first-visit page.
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  Answer page = get("/");
  const std::string cookie = page.cookie();
  // "no-cache" lets the browser keep a page but makes it ask before using it again, while
  // "no-store" forbids keeping it at all. The export holds the user's records as a file, so it
  // gets the strict one. The error page follows the rule for pages.
  struct Case {
    std::string method;
    std::string path;
    std::string cacheControl;
  } cases[] = {
      {"GET", "/", "private, no-cache"},
      {"GET", "/fragments/feedback", "private, no-cache"},
      {"GET", "/no/such/page", "private, no-cache"},
      {"POST", "/active", "private, no-cache"},
      {"GET", "/export", "no-store"},
  };
  for (const auto& c : cases) {
    Answer a = c.method == "GET" ? get(c.path, {{"Cookie", cookie}}) : post(c.path, "", sameOrigin(cookie));
    // The statuses differ from row to row and are checked elsewhere; here it is enough that the
    // server did not fail.
    EXPECT_LT(a.status, 500) << c.path;
    EXPECT_EQ(a.header("Cache-Control"), c.cacheControl) << c.method << " " << c.path;
  }
  // A cached page is never shown to another browser session or in place of a fragment.
  EXPECT_EQ(page.header("Vary"), "Cookie, HX-Request");
}

TEST_F(WebServerTest, TheStateApiAnswersTheModelsJson) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  Answer root = get("/");
  ASSERT_EQ(root.status, 200);
  // Sends the cookie of the first page, so that this request gives the session its model, which is
  // then read directly for the comparison.
  Answer a = get("/api/state/accounts", {{"Cookie", root.cookie()}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
  Json body = Json::parse(a.body);
  // Both sides are compared as parsed values, so spacing in the text does not matter.
  EXPECT_EQ(body, toJson(app->sessions().find(root.cookie().substr(16), now())->model->accounts()));
  // What the command line prints for the same store.
  test::CliResult cli = test::runOn(dir.path(), {"state", "accounts"});
  // Stops here on a failed command and shows its error output, instead of going on to parse an
  // empty or partial answer.
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(body, Json::parse(cli.out));
}

TEST_F(WebServerTest, EveryAnswerCarriesTheContentSecurityPolicy) {
  start();
  // A page, a static file and an error are answered in different ways, and the headers must be on
  // each of them.
  for (const char* path : {"/", "/static/css/app.css", "/no/such/page"}) {
    Answer a = get(path);
    EXPECT_EQ(a.header("Content-Security-Policy"), contentSecurityPolicy()) << path;
    EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff") << path;
  }
  // Rules out 'unsafe-inline' and 'unsafe-eval' in the policy.
  EXPECT_EQ(contentSecurityPolicy().find("unsafe"), std::string::npos);
}

// What a browser says of a request's source, as headers.
test::RawFields fetchedAs(const char* site, const char* mode, const char* dest) {
  return {{"Sec-Fetch-Site", site}, {"Sec-Fetch-Mode", mode}, {"Sec-Fetch-Dest", dest}};
}

// Another site's page may embed the app's addresses as often as it likes: nothing is built for
// it. A browser session starts only with a page the user opens on the app's own origin.
TEST_F(WebServerTest, ForeignPagesGetNothingBuiltAndOnlyAPageLoadStartsASession) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  // The rows differ in what the browser says of the request. Loading something from another site
  // is refused with 403, even a static file. A followed link is let in but starts no session: a
  // SameSite=Strict cookie is not sent with it, so the server cannot tell whether this browser
  // already has one. A request without Sec-Fetch fields, as from curl, counts as a page opened by
  // the user.
  struct Case {
    const char* what;
    const char* path;
    test::RawFields fields;
    int status;
    bool startsSession;
  } cases[] = {
      {"an image on another site", "/", fetchedAs("cross-site", "no-cors", "image"), 403, false},
      {"a stream opened by another site", "/events", fetchedAs("cross-site", "cors", "empty"), 403, false},
      {"a script on another port of this machine", "/api/state/balance", fetchedAs("same-site", "no-cors", "script"),
       403, false},
      {"a static file for another site", "/static/css/app.css", fetchedAs("cross-site", "no-cors", "style"), 403,
       false},
      {"a fragment of a page whose session is gone",
       "/fragments/balance",
       {{"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Dest", "empty"},
        {"HX-Request", "true"}},
       401,
       false},
      {"a link followed from another site", "/", fetchedAs("cross-site", "navigate", "document"), 200, false},
      {"the address typed", "/", fetchedAs("none", "navigate", "document"), 200, true},
      {"curl", "/", {}, 200, true},
  };
  for (const auto& c : cases) {
    // Read anew for each row, because the sessions started by earlier rows stay.
    const std::size_t before = app->sessions().sessionCount();
    Answer a = get(c.path, c.fields);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.header("Set-Cookie").empty(), !c.startsSession) << c.what;
    EXPECT_EQ(app->sessions().sessionCount(), before + (c.startsSession ? 1 : 0)) << c.what;
  }
  EXPECT_EQ(app->sessions().modelCount(), 0u) << "a first page costs no model of its own";
  // The page whose session went loads again: htmx is told so, and so is its stream.
  Answer fragment = get("/fragments/balance", {{"HX-Request", "true"},
                                               {"Sec-Fetch-Site", "same-origin"},
                                               {"Sec-Fetch-Mode", "cors"},
                                               {"Sec-Fetch-Dest", "empty"}});
  EXPECT_EQ(fragment.header("HX-Refresh"), "true");
  // An id of the usual form that no session has, as after a restart of the server.
  Answer stream = get("/events", {{"Cookie", "brellow_session=" + std::string(64, 'a')},
                                  {"Sec-Fetch-Site", "same-origin"},
                                  {"Sec-Fetch-Mode", "cors"},
                                  {"Sec-Fetch-Dest", "empty"}});
  // Answered with 200 although the session is gone: an EventSource does not show a page the body
  // of a failed request, so the order to reload must come as an event.
  EXPECT_EQ(stream.status, 200);
  EXPECT_NE(stream.body.find("event: reload\n"), std::string::npos) << stream.body;
  Answer reopen = get("/", fetchedAs("cross-site", "navigate", "document"));
  // The page loads itself again at once. That second request comes from the app's own origin, so
  // the browser sends its cookie with it.
  EXPECT_NE(reopen.body.find("<meta http-equiv=\"refresh\" content=\"0\">"), std::string::npos);

  // Many one-off page loads: each a page, still no model.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(get("/").status, 200);
  EXPECT_EQ(app->sessions().modelCount(), 0u);
  // The browser comes back with its cookie: now it has its own model.
  const std::string cookie = get("/").cookie();
  // The model is made by the first request that brings the cookie back, not by the one that handed
  // it out.
  EXPECT_EQ(get("/", {{"Cookie", cookie}}).status, 200);
  EXPECT_EQ(app->sessions().modelCount(), 1u);
}

// Behind a proxy that passes the client's own Host on, "Host: localhost" must not skip the token.
TEST_F(WebServerTest, ARequestThroughAProxyOrFromAnotherMachineIsNeverLocal) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  // The server listens for local use but also knows one public name, so the same socket may be
  // reached straight or through a proxy.
  start(HostPolicy{.loopbackOnly = true, .publicHosts = {"money.example.org"}}, kToken);
  const std::string localhost = "localhost:" + std::to_string(port);
  EXPECT_EQ(get("/export", {{"Host", localhost}}).status, 200) << "from this machine, straight";
  // One of these fields is enough to mark a request as forwarded, whatever its Host says. The same
  // request without them was answered above without a token.
  for (const char* header : {"X-Forwarded-For", "X-Forwarded-Host", "X-Forwarded-Proto", "Forwarded"}) {
    Answer a = get("/export", {{"Host", localhost}, {header, "203.0.113.7"}});
    EXPECT_EQ(a.status, 401) << header;
    EXPECT_EQ(a.body.find("Date,"), std::string::npos) << header;
  }
  // The listed name is accepted as a host, so the answer is 401 and not 421, but it still needs
  // the token.
  EXPECT_EQ(get("/export", {{"Host", "money.example.org"}}).status, 401);
}

TEST_F(WebServerTest, AForeignHostNameIsRefused) {
  start();
  EXPECT_EQ(get("/", {{"Host", "evil.example:" + std::to_string(port)}}).status, 421);
  EXPECT_EQ(get("/static/css/app.css", {{"Host", "evil.example"}}).status, 421);
  EXPECT_EQ(get("/", {{"Host", "localhost:" + std::to_string(port)}}).status, 200);
}

TEST_F(WebServerTest, ACrossSitePostIsRefusedAndChangesNothing) {
  start();
  const std::string cookie = get("/").cookie();
  // Three ways to fall short, all with a valid cookie: a foreign Origin, no Origin but a
  // cross-site mark, and neither field. Lack of proof counts as foreign.
  EXPECT_EQ(post("/onboarding/layout", "layout=1", {{"Origin", "http://evil.example"}, {"Cookie", cookie}}).status,
            403);
  EXPECT_EQ(post("/onboarding/layout", "layout=1", {{"Sec-Fetch-Site", "cross-site"}, {"Cookie", cookie}}).status, 403);
  EXPECT_EQ(post("/onboarding/layout", "layout=1", {{"Cookie", cookie}}).status, 403);
  // Asks for the stored object because it tells "never written" from a stored false, which
  // useAccounts() cannot show.
  EXPECT_FALSE(prefStore.object(std::string(prefkey::useAccounts)).has_value());

  Answer ok = post("/onboarding/layout", "layout=0", sameOrigin(cookie));
  EXPECT_EQ(ok.status, 303);
  EXPECT_FALSE(prefs.useAccounts());
  EXPECT_NE(get("/", {{"Cookie", cookie}}).body.find("Get Started"), std::string::npos);
}

TEST_F(WebServerTest, FormInputIsCheckedWithAReadableMessage) {
  start();
  const std::string cookie = get("/").cookie();
  // A number out of range, a byte that is not UTF-8, a missing field, and a valid value followed
  // by an encoded NUL. The last must not be cut down to "1" and accepted.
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

TEST_F(WebServerTest, BodiesAreCappedAsDocumented) {
  start();
  const std::string cookie = get("/").cookie();
  // Builds a valid form of exactly `size` bytes. The fixed part takes 13, so a size of 20 gets 7
  // times 'x'; a smaller size than 13 would wrap around in the unsigned subtraction.
  auto padded = [](std::size_t size) {
    std::string form = "layout=1&pad=";
    return form + std::string(size - form.size(), 'x');
  };
  // One byte over the limit is refused and leaves no trace in the preferences; the form of exactly
  // the limit goes through below, so the limit itself is allowed.
  EXPECT_EQ(post("/onboarding/layout", padded(kFormBodyLimit + 1), sameOrigin(cookie)).status, 413);
  EXPECT_FALSE(prefStore.object(std::string(prefkey::useAccounts)).has_value());
  EXPECT_EQ(post("/onboarding/layout", padded(kFormBodyLimit), sameOrigin(cookie)).status, 303);
  EXPECT_TRUE(prefs.useAccounts());

  // Refused from the head alone, before any byte of the body is read.
  struct Case {
    const char* why;
    // Only the first lines of the request. The loop adds the host, origin, cookie and the closing
    // blank line, and sends no body, so an answer shows that the server did not wait for one.
    // 16385 is 16 KiB plus one byte.
    std::string head;
    int status;
  } cases[] = {
      {"an upload beyond its cap",
       "POST /import/file HTTP/1.1\r\nContent-Length: " + std::to_string(kUploadBodyLimit + 1) + "\r\n", 413},
      {"a form beyond its cap", "POST /search/query HTTP/1.1\r\nContent-Length: 16385\r\n", 413},
      {"no length", "POST /search/query HTTP/1.1\r\n", 411},
      // With both, a body framed in chunks could pass a cap set by the length.
      {"a length and chunks", "POST /search/query HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n",
       400},
      {"chunks alone", "POST /search/query HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 400},
  };
  for (const auto& c : cases) {
    const std::string request = c.head + "Host: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " + origin() +
                                "\r\nCookie: " + cookie + "\r\n\r\n";
    Answer a = onClient([&] { return test::roundTrip(port, request); });
    EXPECT_EQ(a.status, c.status) << c.why;
  }
}

TEST_F(WebServerTest, ANoteOfAThousandCjkCharactersIsTakenWhole) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  // Opens an entry first, which the note is then written into.
  ASSERT_EQ(post("/entry/new", "", sameOrigin(cookie)).status, 200);
  std::string note;
  std::string encoded = "text=";
  for (int i = 0; i < int(kMaxNoteLength); ++i) {
    note += "\xe6\x9c\xad";  // 札, three bytes of UTF-8, nine once percent-encoded
    encoded += "%E6%9C%AD";
  }
  // Makes sure that the form really is longer than 8 KiB: at 1000 characters it has 5 + 9 × 1000 =
  // 9005 bytes, against 8192.
  ASSERT_GT(encoded.size(), 8u * 1024);
  Answer a = post("/entry/note", encoded, sameOrigin(cookie));
  EXPECT_EQ(a.status, 200) << a.body;
  // Compares with the decoded bytes, so a note cut short or decoded wrongly would fail even if the
  // answer was 200.
  EXPECT_EQ(app->sessions().find(cookie.substr(16), now())->model->entry().note, note);
}

// An open stream or a slow client costs a socket, not a thread: a page and a save still get
// their answers.
TEST_F(WebServerTest, APageAndASaveAreAnsweredWhileManyStreamsAndSlowClientsAreOpen) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  constexpr std::size_t kStreams = 256;
  constexpr std::size_t kSlowClients = 64;
  constexpr std::size_t kPerSession = BrowserSessions::kMaxStreamsPerSession;
  std::vector<std::string> cookies;
  // Division rounded up, so that the sessions have room for all the streams: if a session could
  // hold 10, 256 streams would need (256 + 9) / 10 = 26 sessions.
  for (std::size_t i = 0; i < (kStreams + kPerSession - 1) / kPerSession; ++i) {
    cookies.push_back(get("/").cookie());
    modelOf(cookies.back());  // as a page's next request makes it
  }

  std::vector<test::RawConnection> streams;
  std::vector<test::RawConnection> slow;
  onClient([&] {
    auto request = [&](std::size_t i) {
      // Integer division fills one session up to its limit before the next is used: stream i
      // belongs to session i / kPerSession.
      return test::requestText("GET", "/events", port, {{"Cookie", cookies[i / kPerSession]}});
    };
    // Opens all the connections before reading from the first, so that they are waiting at the
    // same time.
    for (std::size_t i = 0; i < kStreams; ++i) {
      streams.emplace_back(port);
      streams.back().send(request(i));
    }
    // A burst of new streams may find the queue full: a browser's stream comes again after a
    // while, as this does.
    for (std::size_t i = 0; i < kStreams; ++i) {
      // "retry: 1000" in the received text shows that a stream is open. A stream turned away with
      // 503 is opened anew up to 20 times, 50 ms apart; any other failure ends the tries and shows
      // up in the count below.
      for (int attempt = 0; !streams[i].readUntil("retry: 1000", 30s) && attempt < 20; ++attempt) {
        if (streams[i].received().find(" 503 ") == std::string::npos) break;
        std::this_thread::sleep_for(50ms);
        streams[i] = test::RawConnection(port);
        streams[i].send(request(i));
      }
    }
    for (std::size_t i = 0; i < kSlowClients; ++i) {
      slow.emplace_back(port);
      // Stops in the middle of a field name, so the server is left waiting for the rest of the
      // head.
      slow.back().send("GET / HTTP/1.1\r\nHo");
    }
    return 0;
  });
  std::size_t open = 0;
  // The comparison adds 1 for a stream that opened and 0 for one that did not.
  for (auto& s : streams) open += s.received().find("retry: 1000") != std::string::npos;
  EXPECT_EQ(open, kStreams);

  // Gives each request five seconds, so a server held up by the open connections fails the test
  // instead of stalling it. The cookie is that of the first session, which already has its full
  // number of streams.
  auto answered = [&](const std::string& method, const std::string& path, const std::string& form) {
    return onClient([&] {
      test::RawFields fields = sameOrigin(cookies[0]);
      if (method == "POST") fields.emplace_back("Content-Type", "application/x-www-form-urlencoded");
      return test::roundTrip(port, test::requestText(method, path, port, fields, form), 5s);
    });
  };
  EXPECT_EQ(answered("GET", "/", "").status, 200);
  EXPECT_EQ(answered("POST", "/entry/new", "").status, 200);
  // Needs the entry opened by the request before it, so the order of these two matters.
  EXPECT_EQ(answered("POST", "/entry/key", "key=7").status, 200);
  EXPECT_EQ(answered("GET", "/static/css/app.css", "").status, 200);
}

TEST_F(WebServerTest, BeyondLoopbackEverythingButStaticFilesNeedsTheToken) {
  start(HostPolicy{.loopbackOnly = false}, kToken);
  for (const char* path : {"/", "/api/state/balance", "/fragments/balance", "/events"})
    EXPECT_EQ(get(path).status, 401) << path;
  EXPECT_EQ(post("/onboarding/layout", "layout=1", sameOrigin()).status, 401);
  // Open without a token, so that the sign-in page can load its styles.
  EXPECT_EQ(get("/static/css/app.css").status, 200);
  EXPECT_NE(get("/").body.find("Access token"), std::string::npos);  // the sign-in form

  // A session cookie made for a local browser is no key here.
  Answer wrong = post("/login", "token=" + std::string(64, 'b'), sameOrigin());
  // The wrong token is as long as the right one, so its length alone cannot give it away; the
  // refusal also sets no cookie.
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.header("Set-Cookie"), "");
  // The right token does not help a form sent from another site: the origin still decides.
  EXPECT_EQ(post("/login", "token=" + kToken, {{"Origin", "http://evil.example"}}).status, 403);

  Answer ok = post("/login", "token=" + kToken, sameOrigin());
  ASSERT_EQ(ok.status, 303);
  const std::string setCookie = ok.header("Set-Cookie");
  // 604800 seconds are 7 × 24 × 3600, seven days.
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=604800"})
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << attribute;
  // This login came over plain HTTP, where a browser would not send a cookie marked Secure back.
  EXPECT_EQ(setCookie.find("Secure"), std::string::npos);
  EXPECT_EQ(get("/", {{"Cookie", ok.cookie()}}).status, 200);
  EXPECT_EQ(get("/api/state/balance", {{"Cookie", ok.cookie()}}).status, 200);
  EXPECT_EQ(get("/", {{"Cookie", "brellow_session=" + std::string(64, '0')}}).status, 401);

  // Behind a TLS proxy the cookie is only sent over HTTPS.
  test::RawFields viaTls{{"Origin", "https://127.0.0.1:" + std::to_string(port)}, {"X-Forwarded-Proto", "https"}};
  // The Origin says https as well, as a browser in front of such a proxy would send it; the
  // forwarded scheme and the origin have to agree.
  EXPECT_NE(post("/login", "token=" + kToken, viaTls).header("Set-Cookie").find("; Secure"), std::string::npos);
}

// Per client: a stranger's wrong tries hold back only the stranger, and the right token always
// gets in.
TEST_F(WebServerTest, FailedLoginsAreThrottledPerClientAndTheRightTokenAlwaysGetsIn) {
  start(HostPolicy{.loopbackOnly = false}, kToken);
  // The connections all come from this machine, so the forwarded address is what makes two clients
  // out of them.
  auto from = [&](const char* client) {
    test::RawFields fields = sameOrigin();
    fields.emplace_back("X-Forwarded-For", client);
    return fields;
  };
  // The free attempts are each answered as plain wrong tokens; the next one is the first to be
  // held back, with a wait of two seconds given both in the header and in the text.
  for (int i = 0; i < LoginThrottle::kFreeAttempts; ++i)
    EXPECT_EQ(post("/login", "token=nope", from("203.0.113.7")).status, 401) << i;
  Answer held = post("/login", "token=nope", from("203.0.113.7"));
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.header("Retry-After"), "2");
  EXPECT_NE(held.body.find("Too many attempts. Try again in 2 seconds."), std::string::npos);
  EXPECT_EQ(held.header("Set-Cookie"), "");
  EXPECT_EQ(post("/login", "token=nope", from("198.51.100.2")).status, 401);
  // The second client is still held back at this point, yet its right token is taken at once.
  for (const char* client : {"198.51.100.2", "203.0.113.7"}) {
    Answer in = post("/login", "token=" + kToken, from(client));
    EXPECT_EQ(in.status, 303) << client;
    EXPECT_NE(in.header("Set-Cookie"), "") << client;
  }
}

TEST_F(WebServerTest, ASessionExpires) {
  // Pinned before the login, so that the session's start is known to the second and no real time
  // passes in the test.
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  start(HostPolicy{.loopbackOnly = false}, kToken);
  const std::string cookie = post("/login", "token=" + kToken, sameOrigin()).cookie();
  clock.set(clock.now() + BrowserSessions::kLifetime - 1s);
  EXPECT_EQ(get("/", {{"Cookie", cookie}}).status, 200);
  // Now exactly kLifetime after the login: the end itself no longer belongs to the session. The
  // visit one second earlier did not prolong it.
  clock.set(clock.now() + 1s);
  EXPECT_EQ(get("/", {{"Cookie", cookie}}).status, 401);
}

TEST_F(WebServerTest, AModelChangeBecomesAnEventOnThePagesStream) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  modelOf(cookie);
  BrowserSession* session = app->sessions().find(cookie.substr(16), now());
  ASSERT_TRUE(session && session->model);
  // Works off what making the model has queued, so that the position taken next lies behind those
  // changes.
  runtime.runUntilIdle();
  const std::string since = app->sessions().position(*session);

  test::RawConnection events(port);
  // `since` asks for changes after that position only, as a page does that already shows the state
  // up to it.
  ASSERT_TRUE(events.send(test::requestText("GET", "/events?since=" + since, port, {{"Cookie", cookie}})));
  // The head is read on another thread while this one runs the queue. The loop also waits until
  // the session lists the stream, so that the change below is sent to a stream that is open.
  auto head = std::async(std::launch::async, [&] { return events.readHead(); });
  while (head.wait_for(5ms) != std::future_status::ready || session->streams.empty()) runtime.mainQueue().runReady();
  EXPECT_EQ(head.get().header("Content-Type"), "text/event-stream");
  session->model->send(action::SetEmailResult{"sent"});
  // The event leaves through the main queue too, so the reading again happens elsewhere while this
  // thread runs it.
  auto result = std::async(std::launch::async, [&] {
    events.readUntil("data: emailResult\n", 5s);
    return events.received();
  });
  while (result.wait_for(5ms) != std::future_status::ready) runtime.mainQueue().runReady();
  const std::string stream = result.get();
  EXPECT_NE(stream.find("retry: 1000"), std::string::npos);
  EXPECT_NE(stream.find("event: changed\ndata: emailResult\n"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("balance"), std::string::npos) << "only what changed after the page was made";
}

// A cloud that already holds the user's data.
struct FullCloud final : CloudDatabase {
  // Reports one record for any query, which is enough for the cloud to count as holding data.
  std::size_t queryRecords(std::string_view, std::size_t) override { return 1; }
};

TEST_F(WebServerTest, TheOnboardingSeedsTheDefaultsUnlessTheCloudHoldsData) {
  start();
  ASSERT_EQ(get("/").status, 200);
  // The defaults are written by work on the main queue, not within the answer, so the queue is
  // emptied before the store is looked at.
  runtime.runUntilIdle();
  // A new context reads what was saved to the store, not objects some other context still holds.
  auto fresh = store->newContext();
  EXPECT_EQ(fetchCategories(*fresh).size(), 22u);
}

TEST_F(WebServerTest, TheOnboardingLeavesAStoreAloneWhoseCloudHoldsData) {
  FullCloud full;
  cloudDb = &full;
  start();
  ASSERT_EQ(get("/").status, 200);
  // Run to the end as in the test above; otherwise an empty store could just mean that the seeding
  // had not had its turn yet.
  runtime.runUntilIdle();
  auto fresh = store->newContext();
  EXPECT_TRUE(fetchCategories(*fresh).empty());
}

TEST_F(WebServerTest, TheDeleteConfirmationFollowsTheModel) {
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  AppViewModel& vm = modelOf(cookie);
  // Holds the dialog's id and its state in one piece, so it cannot match the closed state of some
  // other element.
  const std::string closed = "id=\"confirm-dialog\" aria-labelledby=\"confirm-title\" data-open=\"false\"";
  EXPECT_NE(get("/fragments/showDeleteConfirmation", {{"Cookie", cookie}}).body.find(closed), std::string::npos);

  // The id belongs to no transaction; the dialog opens all the same, since the model is only asked
  // to show it.
  vm.send(action::ShowEntryDialog{Uuid::random()});
  Answer open = get("/fragments/showDeleteConfirmation", {{"Cookie", cookie}});
  EXPECT_NE(open.body.find("data-open=\"true\""), std::string::npos);
  EXPECT_NE(open.body.find("Do you want to delete this transaction?"), std::string::npos);

  Answer dismissed = post("/confirmation/dismiss", "", sameOrigin(cookie));
  EXPECT_EQ(dismissed.status, 200);
  // The answer to the dismissal already brings the closed dialog, so the page needs no second
  // request for it.
  EXPECT_NE(dismissed.body.find(closed), std::string::npos);
  EXPECT_FALSE(vm.showDeleteConfirmation());
}

TEST_F(WebServerTest, APageVisibleAgainMakesTheModelActive) {
  // Set before the model is made, so that its first timestamp lies on the earlier day.
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  SampleData::seed(*store, "USD");
  prefs.setOnboarded(true);
  start();
  const std::string cookie = get("/").cookie();
  AppViewModel& vm = modelOf(cookie);
  // The page comes back the next day.
  clock.set(clock.now() + std::chrono::hours(24));
  // 204 because there is nothing to show: the request only wakes the model.
  EXPECT_EQ(post("/active", "", sameOrigin(cookie)).status, 204);
  // The pinned clock stands still, so the two times can be compared for equality.
  EXPECT_EQ(vm.updateTimestamp(), clock.now());  // materialised for the new day
}

}  // namespace
}  // namespace brellow::web
