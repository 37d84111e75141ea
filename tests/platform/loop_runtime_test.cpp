#include "platform/loop_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brellow {
namespace {

using namespace std::chrono_literals;

TEST(LoopRuntimeTest, WorkRunsOnTheLoopAfterWhatWasQueuedAndIsAppliedBeforeIdle) {
  LoopRuntime rt;
  std::vector<std::string> log;
  rt.post([&] { log.push_back("queued before"); });
  rt.background([&](const CancelToken&) -> Closure {
    log.push_back(rt.isMainThread() ? "work on main" : "work");
    return [&] { log.push_back(rt.isMainThread() ? "apply" : "apply off main"); };
  });
  EXPECT_TRUE(log.empty());  // nothing runs inside the call that starts it
  EXPECT_EQ(rt.outstandingTasks(), 1u);
  rt.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"queued before", "work", "apply"}));
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

TEST(LoopRuntimeTest, CancelledWorkNeitherRunsNorApplies) {
  LoopRuntime rt;
  bool worked = false;
  TaskHandle task = rt.background([&](const CancelToken&) -> Closure {
    worked = true;
    return [] {};
  });
  task.cancel();
  rt.runUntilIdle();
  EXPECT_FALSE(worked);
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

TEST(LoopRuntimeTest, TellsTheHostWhenTheNextTimerFallsDue) {
  LoopRuntime rt;
  EXPECT_FALSE(rt.untilNextTimer());
  bool fired = false;
  rt.postAfter(30ms, [&] { fired = true; });
  rt.runUntilIdle();
  EXPECT_FALSE(fired);
  auto left = rt.untilNextTimer();
  ASSERT_TRUE(left);
  EXPECT_GT(*left, 0ms);
  EXPECT_LE(*left, 30ms);
  std::this_thread::sleep_for(*left);
  EXPECT_EQ(rt.untilNextTimer(), 0ms);
  rt.runUntilIdle();
  EXPECT_TRUE(fired);
  EXPECT_FALSE(rt.untilNextTimer());
}

}  // namespace
}  // namespace brellow
