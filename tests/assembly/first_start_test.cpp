/*
 * Checks when a store gets its default records: at once if the cloud is empty, not at all if it
 * holds data, and later if it cannot be asked. The first test calls the seeding directly with a
 * cloud of one fixed answer; the others drive a whole web app by requests and manual time over a
 * cloud that fails a set number of times. They watch the questions the cloud was asked and the
 * categories in the store.
 */
#include "assembly/first_start.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/manual_runtime.h"
#include "records/container.h"
#include "records/queries.h"
#include "screens/web_app.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "sync/local_only_cloud.h"

namespace brellow {
namespace {

// Answers hasData with as many records as the limit asks for, so a limit of 0 would look like an
// empty cloud.
class AnsweringCloud final : public CloudDatabase {
 public:
  enum class Answer { empty, hasData, fails };
  explicit AnsweringCloud(Answer answer) : answer_(answer) {}
  std::size_t queryRecords(std::string_view, std::size_t limit) override {
    if (answer_ == Answer::fails) throw CloudError("The Internet connection appears to be offline.");
    return answer_ == Answer::hasData ? limit : 0;
  }

 private:
  Answer answer_;
};

TEST(FirstStartTest, SeedsUnlessTheCloudHoldsData) {
  struct Case {
    AnsweringCloud::Answer answer;
    FirstStart start;
    std::vector<std::string> logs;
  };
  // A cloud that cannot be asked may hold the data the defaults would double: nothing is seeded.
  const Case cases[] = {
      {AnsweringCloud::Answer::empty, FirstStart::seeded, {}},
      {AnsweringCloud::Answer::hasData, FirstStart::fromCloud, {}},
      {AnsweringCloud::Answer::fails,
       FirstStart::waiting,
       {"Error fetching Cloud records: The Internet connection appears to be offline."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    test::TempDir dir;
    auto store = openStore(dir / "store.sqlite");
    std::vector<std::string> logs;
    // Set after the store is opened, so lines logged by the opening do not count. The sink refers
    // to the local list and must be taken away before that list goes.
    setLogSink([&](const std::string& line) { logs.push_back(line); });
    AnsweringCloud cloud(c.answer);
    EXPECT_EQ(seedUnlessInCloud(*store, cloud, "EUR"), c.start);
    setLogSink({});
    EXPECT_EQ(logs, c.logs);
    const bool seeds = c.start == FirstStart::seeded;
    auto ctx = store->newContext();
    EXPECT_EQ(fetchCategories(*ctx).empty(), !seeds);
    Currency* main = fetchMainCurrency(*ctx);
    EXPECT_EQ(main ? main->code() : "", seeds ? "EUR" : "");
  }
}

// A mirrored store whose cloud is out of reach at the first start, and then comes back empty.
class WaitingFirstStartTest : public ::testing::Test, protected test::StoreSetup {
 protected:
  // Throws for as many questions as failures says and finds nothing after that: with failures = 2,
  // questions 1 and 2 throw and 3 returns 0. Questions that throw are counted too.
  struct ComingBack final : CloudDatabase {
    int failures = 0;
    int asked = 0;
    std::size_t queryRecords(std::string_view, std::size_t) override {
      if (++asked <= failures) throw CloudError("could not connect to server");
      return 0;
    }
  };

  // Called again for a restart over the same store and preferences. The tests reset app first,
  // because the assignment would make the new app before dropping the old one.
  void start() {
    app = std::make_unique<web::WebApp>(
        web::WebApp::Dependencies{*store, prefStore, runtime, settings,
                                  web::Templates::load(std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates"), cloud,
                                  std::nullopt, std::make_shared<LocalOnlyCloud>()});
  }
  // Sends a request under the last session and then drains the runtime. The answer is taken before
  // the drain, so background work that the request started can show up no earlier than in the next
  // answer.
  web::WebResponse get(const std::string& path, const std::string& method = "GET",
                       std::map<std::string, std::string> params = {}) {
    web::WebRequest r;
    r.method = method;
    r.path = path;
    r.params = std::move(params);
    if (!session.empty()) r.sessionId = session;
    web::WebResponse answer = app->handle(r);
    // Takes the cookie's value from between the first = and the first ; in the header, as abc from
    // "sid=abc; Path=/".
    for (const auto& [name, value] : answer.headers)
      if (name == "Set-Cookie") session = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
    runtime.runUntilIdle();
    return answer;
  }
  std::size_t categories() { return fetchCategories(*store->newContext()).size(); }
  void later(std::chrono::milliseconds by) {
    runtime.advance(by);
    runtime.runUntilIdle();
  }

  ManualRuntime runtime;
  Settings settings;
  ComingBack cloud;
  // Declared after the runtime, settings and cloud, so it is destroyed before them.
  std::unique_ptr<web::WebApp> app;
  std::string session;
};

TEST_F(WaitingFirstStartTest, ShowsTheSyncingStateAndSeedsOnlyOnceTheCloudAnswers) {
  cloud.failures = 2;
  start();
  get("/");
  EXPECT_EQ(categories(), 0u) << "nothing seeded while the cloud may hold the data";
  get("/onboarding/layout", "POST", {{"layout", "1"}});
  get("/onboarding/start", "POST");
  get("/");  // the model of the home screen, which hears of the wait
  EXPECT_TRUE(test::has(get("/").body, "Syncing from Cloud"));

  // The first question came before the time moved, the second comes at 1 s and the third, after a
  // pause of 2 s, at 3 s; at 2 s nothing is asked.
  later(std::chrono::seconds(1));
  EXPECT_EQ(cloud.asked, 2);
  EXPECT_EQ(categories(), 0u);
  later(std::chrono::seconds(1));
  EXPECT_EQ(cloud.asked, 2) << "the pause doubles";
  later(std::chrono::seconds(1));
  EXPECT_EQ(cloud.asked, 3);
  EXPECT_EQ(categories(), 22u) << "the cloud holds nothing: the defaults come";
  EXPECT_FALSE(test::has(get("/").body, "Syncing from Cloud"));
  later(std::chrono::minutes(5));
  EXPECT_EQ(cloud.asked, 3) << "and not again";
}

// The user need not wait for a cloud that stays away: the defaults come now, with ids derived
// from their names so that the cloud's meet them, and the cloud is not asked again.
TEST_F(WaitingFirstStartTest, StartingOfflineSeedsNowAndStopsAsking) {
  cloud.failures = 100;
  start();
  get("/");
  get("/onboarding/layout", "POST", {{"layout", "1"}});
  get("/onboarding/start", "POST");
  get("/");
  const std::string waiting = get("/").body;
  ASSERT_TRUE(test::has(waiting, "Syncing from Cloud"));
  EXPECT_TRUE(test::has(waiting, "action=\"/first-start/offline\""));
  EXPECT_EQ(categories(), 0u);

  const int asked = cloud.asked;
  get("/first-start/offline", "POST");
  EXPECT_EQ(categories(), 22u);
  const std::string shown = get("/").body;
  EXPECT_FALSE(test::has(shown, "Syncing from Cloud"));
  EXPECT_FALSE(test::has(shown, "/first-start/offline"));
  later(std::chrono::minutes(5));
  EXPECT_EQ(cloud.asked, asked) << "no more questions once started offline";
  EXPECT_EQ(categories(), 22u);

  // The cloud would answer now, so an unchanged count shows that the choice to start offline was
  // kept outside the app.
  app.reset();
  cloud.failures = 0;
  start();
  session.clear();
  get("/");
  later(std::chrono::minutes(1));
  EXPECT_EQ(cloud.asked, asked) << "nor after a restart";
}

TEST_F(WaitingFirstStartTest, GoesOnWaitingAfterARestart) {
  cloud.failures = 100;
  start();
  get("/");
  get("/onboarding/layout", "POST", {{"layout", "1"}});
  get("/onboarding/start", "POST");
  app.reset();

  cloud.failures = 0;
  // Counts from here on, so the 1 below is the question of the restarted app.
  cloud.asked = 0;
  start();
  session.clear();
  get("/");
  EXPECT_EQ(cloud.asked, 1);
  EXPECT_EQ(categories(), 22u);
}

}  // namespace
}  // namespace brellow
