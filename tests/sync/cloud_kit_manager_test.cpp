/*
 * Checks how CloudKitManager turns a mirror's events into an importing flag, a finished call and a
 * settled data-change call. Events go from the fake source through the runtime's main queue to the
 * monitor, so a test must run the queue before it looks at the result. Data changes also wait
 * until 250 ms pass on the manual clock, which moves only when a test advances it. The last tests
 * cover hasCloudData with a fake database and with the local-only cloud.
 */
#include "sync/cloud_kit_manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/log.h"
#include "platform/manual_runtime.h"
#include "sync/local_only_cloud.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

// A mirror the test drives by hand; it calls back on the test's thread like a real one would
// from its own.
class FakeCloudSource final : public CloudEventSource {
 public:
  // Holds one handler at a time. The returned subscription clears it through a plain pointer to
  // this source, so the source must still exist when the subscription ends.
  CloudSubscription subscribeEvents(std::function<void(const CloudEvent&)> handler) override {
    events_ = std::move(handler);
    return CloudSubscription([this] { events_ = nullptr; });
  }
  CloudSubscription subscribeRemoteChanges(std::function<void()> handler) override {
    remote_ = std::move(handler);
    return CloudSubscription([this] { remote_ = nullptr; });
  }
  void send(const CloudEvent& event) {
    // Once the subscription has ended the handler is empty and the event is dropped.
    if (events_) events_(event);
  }
  void remoteChange() {
    if (remote_) remote_();
  }
  bool subscribed() const { return events_ && remote_; }

 private:
  std::function<void(const CloudEvent&)> events_;
  std::function<void()> remote_;
};

// The missing date is what tells a start from an end: a failed end without an error has the same
// values in its other fields.
CloudEvent started(const Uuid& id, CloudEventType type = CloudEventType::importData) {
  return CloudEvent{type, id, std::nullopt, false, std::nullopt};
}

CloudEvent ended(const Uuid& id, bool succeeded, std::optional<std::string> error = std::nullopt,
                 CloudEventType type = CloudEventType::importData) {
  return CloudEvent{type, id, dateFromSeconds(1'780'000'000), succeeded, std::move(error)};
}

// Wires a monitor to the fake source and records what it reports. The runtime and the source are
// declared before the monitor, so they are destroyed after it.
class CloudKitManagerTest : public ::testing::Test {
 protected:
  ManualRuntime runtime;
  std::shared_ptr<FakeCloudSource> source = std::make_shared<FakeCloudSource>();
  std::unique_ptr<CloudKitManager> monitor;
  int finished = 0;
  std::vector<std::chrono::milliseconds> dataChanges;  // when each call came
  std::vector<bool> importing;                         // every change heard by an observer
  std::vector<std::string> logs;
  const Uuid a = Uuid::random(), b = Uuid::random();

  void SetUp() override {
    setLogSink([this](const std::string& line) { logs.push_back(line); });
    monitor = std::make_unique<CloudKitManager>(runtime, source);
    monitor->setHandlers([this] { dataChanges.push_back(runtime.elapsed()); }, [this] { ++finished; });
    monitor->observeImporting([this](bool value) { importing.push_back(value); });
  }
  // The sink set in SetUp writes to a member of this fixture, so it must be gone before the
  // fixture is.
  void TearDown() override { setLogSink({}); }

  // Delivers as the mirror does, then lets the main queue handle it.
  void deliver(const CloudEvent& event) {
    source->send(event);
    runtime.runUntilIdle();
  }
};

TEST_F(CloudKitManagerTest, OverlappingImportsFinishOnceWhenTheLastEnds) {
  deliver(started(a));
  EXPECT_TRUE(monitor->isImporting());
  deliver(started(b));
  EXPECT_EQ(importing, (std::vector<bool>{true}));  // the second start changes nothing visible

  // One import ends while the other runs: the store changed, but the import is not over.
  deliver(ended(a, true));
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(monitor->isImporting());
  EXPECT_EQ(monitor->importsInProgress(), std::set<Uuid>{b});
  runtime.advance(250ms);
  // The first end came at 0 ms, so its change is due at 250 ms. The second end below comes at 250
  // ms and its change at 500 ms.
  EXPECT_EQ(dataChanges, (std::vector{250ms}));

  deliver(ended(b, true));
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(monitor->isImporting());
  EXPECT_EQ(importing, (std::vector<bool>{true, false}));
  runtime.advance(250ms);
  EXPECT_EQ(dataChanges, (std::vector{250ms, 500ms}));
}

// The earlier success of `a` does not count: `b` ends last and fails, so the importing flag drops
// but no finished call comes.
TEST_F(CloudKitManagerTest, AnImportFinishesOnlyWhenTheLastOneToEndSucceeded) {
  deliver(started(a));
  deliver(started(b));
  deliver(ended(a, true));
  deliver(ended(b, false, "The request timed out."));
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(monitor->isImporting());
  EXPECT_EQ(logs, (std::vector<std::string>{"Cloud import failed: The request timed out."}));
}

TEST_F(CloudKitManagerTest, AFailedImportIsLoggedStillRaisesAChangeAndEnds) {
  deliver(started(a));
  deliver(ended(a, false, "The network connection was lost."));
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(monitor->isImporting());
  EXPECT_EQ(importing, (std::vector<bool>{true, false}));
  EXPECT_EQ(logs, (std::vector<std::string>{"Cloud import failed: The network connection was lost."}));
  runtime.advance(1s);
  // The clock moved a whole second, yet the call is recorded at 250 ms, because the runtime runs
  // it at its due time.
  EXPECT_EQ(dataChanges, (std::vector{250ms}));

  // A failure without an error has nothing to say.
  logs.clear();
  deliver(started(b));
  deliver(ended(b, false));
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(finished, 0);
}

// An end whose start was never seen leaves no import running, so a successful one still makes the
// finished call and raises a change.
TEST_F(CloudKitManagerTest, AnEndWithoutAStartCountsAsAnEnd) {
  deliver(ended(a, true));
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(monitor->isImporting());
  EXPECT_TRUE(importing.empty());  // it never turned on, so nobody heard of it
  runtime.advance(250ms);
  EXPECT_EQ(dataChanges.size(), 1u);

  // While another import runs, the stray end only raises a change.
  deliver(started(b));
  deliver(ended(a, true));
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(monitor->isImporting());
}

TEST_F(CloudKitManagerTest, SetupAndExportEventsChangeNothing) {
  deliver(started(a));  // an import runs meanwhile and must stay running
  // Forgets the change to true that the start of `a` caused, so that the check for an empty list
  // below covers the other event types alone.
  importing.clear();
  for (CloudEventType type : {CloudEventType::setup, CloudEventType::exportData}) {
    SCOPED_TRACE(static_cast<int>(type));
    deliver(started(b, type));
    deliver(ended(b, true, std::nullopt, type));
    deliver(ended(b, false, "Quota exceeded.", type));
    deliver(ended(a, true, std::nullopt, type));  // even with the running import's identifier
  }
  runtime.advance(1s);
  EXPECT_TRUE(monitor->isImporting());
  EXPECT_EQ(monitor->importsInProgress(), std::set<Uuid>{a});
  EXPECT_TRUE(importing.empty());
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(dataChanges.empty());
  EXPECT_TRUE(logs.empty());
}

TEST_F(CloudKitManagerTest, ABurstOfChangesSettlesIntoOneCallAfterTheLast) {
  for (int i = 0; i < 10; ++i) {
    if (i > 0) runtime.advance(100ms);
    source->remoteChange();
    runtime.runUntilIdle();
  }
  runtime.advance(249ms);
  EXPECT_TRUE(dataChanges.empty());
  runtime.advance(1s);
  // The changes come at 0, 100, up to 900 ms, and each one restarts the wait. The call is
  // therefore due at 900 + 250 = 1150 ms, and the 249 ms step above stops at 1149, just short of
  // it.
  EXPECT_EQ(dataChanges, (std::vector{1150ms}));
}

// A real mirror may call from its own thread, so the state must not change inside send() but only
// when the queue runs.
TEST_F(CloudKitManagerTest, SignalsAreHandledOnTheMainQueueNotInTheSourcesCall) {
  source->send(started(a));
  EXPECT_FALSE(monitor->isImporting());
  runtime.runUntilIdle();
  EXPECT_TRUE(monitor->isImporting());
}

TEST_F(CloudKitManagerTest, BeforeItsHandlersAreSetAMonitorStillTracksImports) {
  auto early = std::make_shared<FakeCloudSource>();
  CloudKitManager unset(runtime, early);
  early->send(started(a));
  early->send(started(b));
  early->send(ended(b, true));
  early->remoteChange();
  runtime.runUntilIdle();
  // Passes the debounce while no handlers are set, so the due change has nobody to call and must
  // do no harm.
  runtime.advance(1s);
  EXPECT_TRUE(unset.isImporting());

  int lateFinished = 0;
  // The data-change handler stays empty and only the finished one is set. The import of `a` began
  // before that, and its end still reaches the new handler.
  unset.setHandlers({}, [&] { ++lateFinished; });
  early->send(ended(a, true));
  runtime.runUntilIdle();
  EXPECT_EQ(lateFinished, 1);
  EXPECT_FALSE(unset.isImporting());
}

TEST_F(CloudKitManagerTest, AGoneMonitorEndsItsSubscriptionsAndIgnoresQueuedSignals) {
  source->send(started(a));
  source->remoteChange();
  runtime.runUntilIdle();  // the change now waits in the debounce
  // Left in the queue on purpose: the monitor goes while one signal is undelivered and another
  // waits in the debounce, and neither may reach a handler afterwards.
  source->send(ended(a, true));
  monitor.reset();
  EXPECT_FALSE(source->subscribed());
  runtime.runUntilIdle();
  runtime.advance(1s);
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(dataChanges.empty());
}

// `second` hears the start and then leaves, so it misses the change to false that the fixture's
// own observer still gets.
TEST_F(CloudKitManagerTest, AnObserverThatLeftHearsNothing) {
  std::vector<bool> second;
  int id = monitor->observeImporting([&](bool v) { second.push_back(v); });
  deliver(started(a));
  monitor->unobserveImporting(id);
  deliver(ended(a, true));
  EXPECT_EQ(second, (std::vector<bool>{true}));
  EXPECT_EQ(importing, (std::vector<bool>{true, false}));
}

// A cloud database that answers from a table of record counts, or fails.
class FakeCloudDatabase final : public CloudDatabase {
 public:
  std::map<std::string, std::size_t> records;
  bool fails = false;
  std::vector<std::pair<std::string, std::size_t>> queries;

  std::size_t queryRecords(std::string_view type, std::size_t limit) override {
    queries.emplace_back(type, limit);
    if (fails) throw CloudError("The Internet connection appears to be offline.");
    auto it = records.find(std::string(type));
    // Caps the count at the limit as a real query would: 159 records with a limit of 1 give 1.
    return it == records.end() ? 0 : std::min(it->second, limit);
  }
};

TEST(HasCloudDataTest, AsksForOneCurrencyRecord) {
  FakeCloudDatabase db;
  db.records["CD_Category"] = 12;
  EXPECT_FALSE(hasCloudData(db));  // other record types do not count
  db.records["CD_Currency"] = 159;
  EXPECT_TRUE(hasCloudData(db));
  // The limit of 1 shows that the check only asks whether a record exists and does not count all
  // 159.
  EXPECT_EQ(db.queries.back(), (std::pair<std::string, std::size_t>{"CD_Currency", 1}));

  db.fails = true;
  // A failed query must reach the caller as an error, not pass for an empty cloud.
  EXPECT_THROW(hasCloudData(db), CloudError);
}

TEST(HasCloudDataTest, ALocalStoreHasNothingInTheCloudAndNoEvents) {
  LocalOnlyCloud local;
  EXPECT_FALSE(hasCloudData(local));
  ManualRuntime runtime;
  CloudKitManager monitor(runtime, std::make_shared<LocalOnlyCloud>());
  runtime.advance(1s);
  EXPECT_FALSE(monitor.isImporting());
}

}  // namespace
}  // namespace brellow
