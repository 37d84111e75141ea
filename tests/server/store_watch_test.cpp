/*
 * Drives a StoreWatch with a clock moved by hand and counts its reports, so polling and settling
 * take no real time. Commits reach the store file in two ways: by SQL run on the file, and by a
 * save through the fixture's context.
 */
#include "server/store_watch.h"

#include <gtest/gtest.h>

#include "platform/manual_runtime.h"
#include "records/records.h"
#include "support/store_fixture.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

class StoreWatchTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  int changes = 0;
  // Declared last because it is built from the runtime and its callback counts in `changes`; it is
  // destroyed before both.
  StoreWatch watch{runtime.mainQueue(), store->path(), [this] { ++changes; }};

  void commitElsewhere() {
    test::execOnFile(store->path(), "CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES (1)");
  }
};

TEST_F(StoreWatchTest, ACommitByAnotherConnectionIsReportedOnceAfterItSettles) {
  watch.start();
  runtime.advance(2s);
  EXPECT_EQ(changes, 0);

  commitElsewhere();
  commitElsewhere();
  runtime.advance(StoreWatch::kPollInterval);
  EXPECT_EQ(changes, 0);  // still settling
  runtime.advance(StoreWatch::kSettle);
  EXPECT_EQ(changes, 1);
  runtime.advance(5s);
  EXPECT_EQ(changes, 1);
  commitElsewhere();
  runtime.advance(StoreWatch::kPollInterval + StoreWatch::kSettle);
  EXPECT_EQ(changes, 2);
}

TEST_F(StoreWatchTest, ASaveOfTheContainerInThisProcessCountsToo) {
  // Finds nothing new at first, so the later true comes from the save alone; that poll also takes
  // note of it, and the next one is false.
  EXPECT_FALSE(watch.poll());
  auto account = Account::create();
  account->setName("Cash");
  ctx.insert(account);
  ctx.save();
  EXPECT_TRUE(watch.poll());
  EXPECT_FALSE(watch.poll());
}

}  // namespace
}  // namespace brellow::web
