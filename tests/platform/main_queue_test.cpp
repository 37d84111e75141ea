/*
 * Checks the order and the timing of a main queue, and of a debouncer built on it, by driving a
 * manual clock from the test's own thread. Closures go in through post or postAfter, are released
 * by runOne, runReady or advance, and leave a trace in a local log or counter that is then
 * compared. No real time has to pass, so the recorded times are exact and a timer's place in line
 * can be tested to the millisecond.
 */
#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/debouncer.h"
#include "platform/manual_runtime.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(MainQueueTest, RunsPostsOneAtATimeInOrder) {
  ManualRuntime rt;
  MainQueue& queue = rt.mainQueue();
  std::vector<std::string> log;
  rt.post([&] {
    log.push_back("a");
    rt.post([&] { log.push_back("c"); });  // joins the end of the line
  });
  rt.post([&] { log.push_back("b"); });

  EXPECT_EQ(queue.pending(), 2u);
  ASSERT_TRUE(queue.runOne());
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  // Still two: "a" has left the queue, but while running it put "c" in behind "b".
  EXPECT_EQ(queue.pending(), 2u);
  EXPECT_EQ(queue.runReady(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(queue.runOne());
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(MainQueueTest, ThrowingClosureLeavesTheQueueUsable) {
  ManualRuntime rt;
  bool ranNext = false;
  rt.post([] { throw std::runtime_error("boom"); });
  rt.post([&] { ranNext = true; });
  // The exception passes through runOne to the caller. The closure that threw must be off the
  // queue by then, or the next runOne would throw again instead of reaching the second closure.
  EXPECT_THROW(rt.mainQueue().runOne(), std::runtime_error);
  EXPECT_TRUE(rt.mainQueue().runOne());
  EXPECT_TRUE(ranNext);
}

TEST(MainQueueTest, ClosedQueueDropsWorkAndRefusesPosts) {
  ManualRuntime rt;
  int runs = 0;
  rt.post([&] { ++runs; });
  rt.postAfter(10ms, [&] { ++runs; });
  // At this point the queue holds one ready closure and one timer, and a further post follows. All
  // three raise the same counter, so a single survivor would make it non-zero.
  rt.mainQueue().close();
  rt.post([&] { ++runs; });
  rt.advance(1s);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(rt.mainQueue().waitForWork());  // returns instead of sleeping forever
}

class MainQueueTimerTest : public ::testing::Test {
 protected:
  // Records the name and the time at which a timer ran.
  Closure record(std::string name) {
    // The time is read when the returned closure runs, not when record is called. The name is
    // copied in because the parameter is gone by then.
    return [this, name] { fired.emplace_back(name, rt.elapsed()); };
  }
  using Fired = std::vector<std::pair<std::string, milliseconds>>;

  ManualRuntime rt;
  Fired fired;
};

TEST_F(MainQueueTimerTest, FireInDeadlineOrderAtTheirDeadlines) {
  rt.postAfter(300ms, record("late"));
  rt.postAfter(100ms, record("first"));
  rt.postAfter(200ms, record("middle"));
  rt.postAfter(100ms, record("second"));  // same deadline: after the one set earlier

  // One millisecond short of the earliest deadline. The pending count covers ready work, so four
  // waiting timers still give zero.
  rt.advance(99ms);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(rt.mainQueue().pending(), 0u);

  // The clock ends at 99 + 151 = 250 ms, yet the times recorded are 100 and 200. So advance has to
  // stop the clock at each deadline on its way and run what is due there.
  rt.advance(151ms);
  EXPECT_EQ(fired, (Fired{{"first", 100ms}, {"second", 100ms}, {"middle", 200ms}}));

  rt.advance(1s);
  EXPECT_EQ(fired.back(), (std::pair<std::string, milliseconds>{"late", 300ms}));
  EXPECT_EQ(rt.elapsed(), 1250ms);
  EXPECT_FALSE(rt.mainQueue().nextDeadline());
}

TEST_F(MainQueueTimerTest, TimerSetByATimerFiresWithinTheSameAdvanceWhenDue) {
  rt.postAfter(100ms, [this] {
    record("outer")();
    rt.post(record("posted"));
    // The delay counts from the clock as the outer timer sees it: 100 + 50 = 150 ms, still inside
    // the advance to 200. "beyond" falls due at 100 + 500 = 600 ms, exactly where the second
    // advance ends, so a deadline equal to the end time is included.
    rt.postAfter(50ms, record("inner"));
    rt.postAfter(500ms, record("beyond"));
  });
  rt.advance(200ms);
  EXPECT_EQ(fired, (Fired{{"outer", 100ms}, {"posted", 100ms}, {"inner", 150ms}}));
  rt.advance(400ms);
  EXPECT_EQ(fired.back(), (std::pair<std::string, milliseconds>{"beyond", 600ms}));
}

TEST_F(MainQueueTimerTest, ZeroOrNegativeDelayIsReadyWithoutTimeMoving) {
  rt.postAfter(0ms, record("zero"));
  // A deadline in the past must not jump ahead of "zero": both count as due now and run in the
  // order they were set.
  rt.postAfter(-5ms, record("negative"));
  EXPECT_EQ(rt.mainQueue().pending(), 2u);
  rt.mainQueue().runReady();
  EXPECT_EQ(fired, (Fired{{"zero", 0ms}, {"negative", 0ms}}));
}

TEST_F(MainQueueTimerTest, CancelledTimerNeverRuns) {
  TimerHandle soon = rt.postAfter(0ms, record("soon"));
  TimerHandle later = rt.postAfter(100ms, record("later"));
  soon.cancel();
  later.cancel();
  // One timer was already ready and the other still waiting. The pending count shows that the
  // first is gone, nextDeadline that the second is.
  EXPECT_EQ(rt.mainQueue().pending(), 0u);
  EXPECT_FALSE(rt.mainQueue().nextDeadline());
  rt.advance(1s);
  EXPECT_TRUE(fired.empty());
}

TEST_F(MainQueueTimerTest, TimerCancelledAfterFallingDueStillDoesNotRun) {
  // Declared ahead of the first timer so that its closure can refer to it; the handle is filled in
  // before time moves.
  TimerHandle second;
  rt.postAfter(100ms, [&] { second.cancel(); });
  second = rt.postAfter(100ms, record("second"));
  rt.advance(100ms);  // both fall due together; the first cancels the second
  EXPECT_TRUE(fired.empty());
}

struct DebounceCase {
  const char* name;
  std::vector<milliseconds> triggers;  // times since start
  std::vector<milliseconds> calls;
};

class DebouncerTest : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(DebouncerTest, CallsOnceTheDelayAfterTheLastTriggerOfABurst) {
  ManualRuntime rt;
  std::vector<milliseconds> calls;
  Debouncer debouncer(rt.mainQueue(), 250ms, [&] { calls.push_back(rt.elapsed()); });
  for (milliseconds at : GetParam().triggers) {
    // Trigger times are absolute, so they are turned into steps and must be listed in ascending
    // order. Going from 100 to 400 ms is a step of 300, during which the call due at 350 is made.
    rt.advance(at - rt.elapsed());
    debouncer.trigger();
  }
  rt.advance(5s);
  EXPECT_EQ(calls, GetParam().calls);
}

// Each expected call is the last trigger of a burst plus 250 ms: 900 gives 1150, and 249 gives 499
// because it still restarts the wait begun at 0.
INSTANTIATE_TEST_SUITE_P(
    Bursts, DebouncerTest,
    ::testing::Values(DebounceCase{"Single", {0ms}, {250ms}},
                      DebounceCase{"TenHundredMsApart",
                                   {0ms, 100ms, 200ms, 300ms, 400ms, 500ms, 600ms, 700ms, 800ms, 900ms},
                                   {1150ms}},
                      DebounceCase{"JustInsideTheDelay", {0ms, 249ms}, {499ms}},
                      DebounceCase{"TwoSeparateBursts", {0ms, 100ms, 400ms, 450ms}, {350ms, 700ms}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DebouncerLifetimeTest, CancelAndDestructionDropTheWaitingCall) {
  ManualRuntime rt;
  int calls = 0;
  Debouncer kept(rt.mainQueue(), 250ms, [&] { ++calls; });
  // Held by pointer so that it can be destroyed while its call is still waiting.
  auto dropped = std::make_unique<Debouncer>(rt.mainQueue(), 250ms, [&] { ++calls; });
  kept.trigger();
  kept.cancel();
  dropped->trigger();
  dropped.reset();
  rt.advance(1s);
  EXPECT_EQ(calls, 0);

  kept.trigger();  // still works after a cancel
  rt.advance(1s);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace brellow
