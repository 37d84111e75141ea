/*
 * Checks how work leaves the main thread and how its result returns, first on a runtime stepped by
 * hand, then on real threads. Work given to background receives a cancel token and returns a
 * closure, which the main queue runs to apply the result; the task stays outstanding until that
 * closure has run or been dropped. Stepping by hand puts a job or a cancel at an exact point, and
 * the threaded tests reach such points with promises and futures. There, the thread that builds
 * the runtime is its main thread and must serve the queue. The final tests use the worker pool
 * alone.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/manual_runtime.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

// --- Deterministic: one thread, work released by hand.

TEST(ManualRuntimeTest, WorkWaitsForReleaseAndItsResultForTheMainQueue) {
  ManualRuntime rt;
  std::vector<std::string> log;
  rt.background([&](const CancelToken&) -> Closure {
    // Everything here happens on the test's one thread, so isMainThread must answer false while a
    // held job runs and true again while its result is applied.
    log.push_back(rt.isMainThread() ? "work on main" : "work");
    return [&] { log.push_back(rt.isMainThread() ? "apply" : "apply off main"); };
  });
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(rt.heldJobs(), 1u);
  EXPECT_EQ(rt.outstandingTasks(), 1u);

  ASSERT_TRUE(rt.runJob());
  EXPECT_EQ(log, (std::vector<std::string>{"work"}));
  // runJob does the work but only queues the closure it returned.
  EXPECT_EQ(rt.mainQueue().pending(), 1u);
  EXPECT_EQ(rt.outstandingTasks(), 1u);  // not finished until applied

  ASSERT_TRUE(rt.mainQueue().runOne());
  EXPECT_EQ(log, (std::vector<std::string>{"work", "apply"}));
  EXPECT_EQ(rt.outstandingTasks(), 0u);
  EXPECT_FALSE(rt.runJob());
}

TEST(ManualRuntimeTest, InlineJobsRunInsideBackgroundButApplyThroughTheQueue) {
  ManualRuntime rt(ManualRuntime::Jobs::Inline);
  bool worked = false;
  bool applied = false;
  rt.background([&](const CancelToken&) -> Closure {
    worked = !rt.isMainThread();
    return [&] { applied = true; };
  });
  // The work is done by the time background returns, yet its result still waits, so a caller
  // cannot find its state changed in the middle of its own function.
  EXPECT_TRUE(worked);
  EXPECT_FALSE(applied);
  EXPECT_EQ(rt.heldJobs(), 0u);
  rt.runUntilIdle();
  EXPECT_TRUE(applied);
}

// The points in a task's life at which the test cancels it: while the job is held, from inside the
// work, and once the result is queued.
enum class CancelAt { BeforeWork, DuringWork, BeforeApply };

struct CancelCase {
  const char* name;
  CancelAt at;
  bool workRuns;
};

class TaskCancelTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(TaskCancelTest, CancelledTaskIsNeverApplied) {
  const CancelCase& c = GetParam();
  ManualRuntime rt;
  // Declared first because the work cancels its own task through this variable. The job is held
  // until runJob, so the handle has been assigned by then.
  TaskHandle task;
  bool worked = false;
  bool workSawCancel = false;
  bool applied = false;
  task = rt.background([&](const CancelToken& token) -> Closure {
    worked = true;
    if (c.at == CancelAt::DuringWork) task.cancel();
    workSawCancel = token.isCancelled();
    return [&] { applied = true; };
  });
  if (c.at == CancelAt::BeforeWork) task.cancel();
  rt.runJob();
  if (c.at == CancelAt::BeforeApply) task.cancel();
  rt.runUntilIdle();

  EXPECT_EQ(worked, c.workRuns);
  // Only the middle case can see the cancel: before work the closure never runs, and before apply
  // the token has already been read.
  EXPECT_EQ(workSawCancel, c.at == CancelAt::DuringWork);
  EXPECT_FALSE(applied);
  EXPECT_TRUE(task.isCancelled());
  // A task that is dropped must still be counted as finished.
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Points, TaskCancelTest,
                         ::testing::Values(CancelCase{"BeforeWork", CancelAt::BeforeWork, false},
                                           CancelCase{"DuringWork", CancelAt::DuringWork, true},
                                           CancelCase{"BeforeApply", CancelAt::BeforeApply, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A newer refresh cancels the running one, whose result must then never show, whatever order
// the two builds finish in.
struct RefreshingModel {
  Runtime& rt;
  TaskHandle refreshTask;
  std::vector<std::string> shown;

  void refresh(std::string input) {
    // Has to come before the assignment below, which replaces the handle; afterwards the cancel
    // would hit the new task. On the first refresh the handle is still empty, so cancelling an
    // empty handle must do nothing.
    refreshTask.cancel();
    // The input is copied because the work runs after refresh has returned. The model is captured
    // by pointer and so must outlive its tasks.
    refreshTask = rt.background([this, input](const CancelToken&) -> Closure {
      std::string built = "built from " + input;
      return [this, built] { shown.push_back(built); };
    });
  }
};

class StaleRefreshTest : public ::testing::TestWithParam<bool> {};

TEST_P(StaleRefreshTest, OnlyTheNewestRefreshIsApplied) {
  const bool newestFinishesFirst = GetParam();
  ManualRuntime rt;
  RefreshingModel model{rt, {}, {}};
  model.refresh("first save");
  model.refresh("second save");
  ASSERT_EQ(rt.heldJobs(), 2u);

  if (newestFinishesFirst) {
    // The number is a position among the held jobs, oldest first. Running job 1 leaves the older
    // one at 0. In the other branch the second job moves up to 0 once the first has run, so 0 is
    // used twice.
    rt.runJob(1);
    // Applies the newest result before the older job even runs, so a late result would show up as
    // a second entry.
    rt.mainQueue().runReady();
    rt.runJob(0);
  } else {
    rt.runJob(0);
    rt.runJob(0);
  }
  rt.runUntilIdle();
  EXPECT_EQ(model.shown, (std::vector<std::string>{"built from second save"}));
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, StaleRefreshTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NewestFirst" : "OldestFirst"; });

TEST(ManualRuntimeTest, LaterStageIsCancelledWithTheFirst) {
  ManualRuntime rt;
  bool finalApplied = false;
  TaskHandle task = rt.background([&](const CancelToken& token) -> Closure {
    // The token is copied into the closure, which runs after the work has returned. Handing it to
    // the second background call puts both stages under one cancel.
    return [&, token] {
      rt.background([&](const CancelToken&) -> Closure { return [&] { finalApplied = true; }; }, token);
    };
  });
  rt.runJob();
  rt.mainQueue().runReady();
  ASSERT_EQ(rt.heldJobs(), 1u);
  // The first stage is finished once applied, so this one is the second stage.
  EXPECT_EQ(rt.outstandingTasks(), 1u);
  task.cancel();
  rt.runUntilIdle();
  EXPECT_FALSE(finalApplied);
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

TEST(ManualRuntimeTest, RunUntilIdleFollowsChainsButLeavesFutureTimers) {
  ManualRuntime rt;
  std::vector<std::string> log;
  rt.background([&](const CancelToken&) -> Closure {
    return [&] {
      log.push_back("first applied");
      rt.postAfter(0ms, [&] { log.push_back("due timer"); });
      rt.postAfter(250ms, [&] { log.push_back("later timer"); });
      rt.background([&](const CancelToken&) -> Closure { return [&] { log.push_back("second applied"); }; });
    };
  });
  rt.runUntilIdle();
  // The zero-delay timer is ready in the main queue at once, while the second task needs its job
  // run before it has anything to apply. The timer due at 250 ms stays, because going idle does
  // not move the clock.
  EXPECT_EQ(log, (std::vector<std::string>{"first applied", "due timer", "second applied"}));
  EXPECT_EQ(rt.outstandingTasks(), 0u);
  EXPECT_EQ(rt.elapsed(), 0ms);
  rt.advance(250ms);
  EXPECT_EQ(log.back(), "later timer");
}

TEST(ManualRuntimeTest, FailingWorkAppliesNothingAndIsLogged) {
  ManualRuntime rt;
  bool applied = false;
  bool laterApplied = false;
  rt.background([&](const CancelToken&) -> Closure {
    throw std::runtime_error("disk gone");
    return [&] { applied = true; };
  });
  // A second task shows that the exception ends only its own task and does not escape from
  // runUntilIdle.
  rt.background([&](const CancelToken&) -> Closure { return [&] { laterApplied = true; }; });
  ::testing::internal::CaptureStderr();
  rt.runUntilIdle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(applied);
  EXPECT_TRUE(laterApplied);
  EXPECT_EQ(rt.outstandingTasks(), 0u);
  EXPECT_NE(err.find("disk gone"), std::string::npos);
}

TEST(ManualRuntimeTest, CallOnMainRunsAtOnceOnTheMainThread) {
  ManualRuntime rt;
  bool ran = false;
  // Nothing serves the queue during this call, so posting the closure and waiting for it would
  // block forever. It has to be run directly.
  EXPECT_TRUE(rt.callOnMain([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

// --- Real threads. Waits are bounded so that a fault fails the test instead of hanging it.

TEST(RealRuntimeTest, WorkRunsOnWorkersAndResultsApplyOnTheMainThread) {
  RealRuntime rt;
  const auto mainThread = std::this_thread::get_id();
  constexpr int kTasks = 20;
  // Atomic because workers may raise it; the two plain counters are touched by the apply closures,
  // which belong on the main thread.
  std::atomic<int> workOnMain{0};
  int applied = 0;
  int appliedOffMain = 0;
  for (int i = 0; i < kTasks; ++i) {
    rt.background([&](const CancelToken&) -> Closure {
      // Asks both the real thread id and the runtime, so a wrong answer from isMainThread is
      // caught too.
      if (std::this_thread::get_id() == mainThread || rt.isMainThread()) ++workOnMain;
      return [&] {
        if (std::this_thread::get_id() != mainThread || !rt.isMainThread()) ++appliedOffMain;
        ++applied;
      };
    });
  }
  rt.runUntilIdle();
  EXPECT_EQ(applied, kTasks);
  EXPECT_EQ(appliedOffMain, 0);
  EXPECT_EQ(workOnMain.load(), 0);
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

TEST(RealRuntimeTest, RunUntilIdleKeepsServingTheQueueUntilWorkIsApplied) {
  RealRuntime rt;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool applied = false;
  rt.background([&, released](const CancelToken&) -> Closure {
    // If the timer does not fire within ten seconds, the work returns an empty closure, so applied
    // stays false and the test fails.
    if (released.wait_for(10s) != std::future_status::ready) return {};
    return [&] { applied = true; };
  });
  // Only this timer frees the work, so runUntilIdle must fire it while it waits.
  rt.postAfter(2ms, [&] { release.set_value(); });
  rt.runUntilIdle();
  EXPECT_TRUE(applied);
}

TEST(RealRuntimeTest, TaskCancelledWhileWorkingIsNotApplied) {
  RealRuntime rt;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool applied = false;
  std::atomic<bool> workSawCancel{false};
  TaskHandle task = rt.background([&, released](const CancelToken& token) -> Closure {
    started.set_value();
    released.wait_for(10s);
    workSawCancel = token.isCancelled();
    return [&] { applied = true; };
  });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  task.cancel();
  // The worker has reported its start and is held until now, so its token is read after the cancel
  // and not by chance before it.
  release.set_value();
  rt.runUntilIdle();
  EXPECT_FALSE(applied);
  EXPECT_TRUE(workSawCancel.load());
  EXPECT_EQ(rt.outstandingTasks(), 0u);
}

TEST(RealRuntimeTest, WorkCanHopToTheMainThreadAndWaitForIt) {
  RealRuntime rt;
  const auto mainThread = std::this_thread::get_id();
  std::thread::id hopRanOn;
  std::optional<int> result;
  rt.background([&](const CancelToken&) -> Closure {
    int fromMain = 0;
    // The closure writes to a local of the worker. That works because callOnMain does not return
    // before the closure has run or been given up.
    const bool ok = rt.callOnMain([&] {
      hopRanOn = std::this_thread::get_id();
      fromMain = 42;
    });
    return [&, ok, fromMain] {
      if (ok) result = fromMain;
    };
  });
  // The main thread has to serve the hop while the task is unfinished, otherwise each side would
  // wait for the other.
  rt.runUntilIdle();
  EXPECT_EQ(hopRanOn, mainThread);
  EXPECT_EQ(result, 42);
}

TEST(RealRuntimeTest, ShutdownReleasesWorkWaitingForTheMainThread) {
  // Both live outside the block because the worker still uses them while the runtime is being
  // destroyed.
  std::promise<void> started;
  std::optional<bool> answered;
  {
    RealRuntime rt;
    rt.background([&](const CancelToken&) -> Closure {
      started.set_value();
      answered = rt.callOnMain([] {});
      return {};
    });
    // The worker may already be waiting in callOnMain or be just about to enter it; shutdown must
    // end both with false.
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  }  // nobody ran the main queue; destruction must not hang
  // Reading this without a lock relies on the runtime's destructor having waited for the worker.
  ASSERT_TRUE(answered.has_value());
  EXPECT_FALSE(*answered);
}

TEST(RealRuntimeTest, PostsFromOtherThreadsRunOnTheLoopInEachThreadsOrder) {
  RealRuntime rt;
  constexpr int kThreads = 4;
  constexpr int kPosts = 200;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the main thread only
  int offMain = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        rt.post([&, t, i] {
          if (!rt.isMainThread()) ++offMain;
          seen[t].push_back(i);
        });
      }
      // A thread raises the count after its last post, so the one that reaches 4 knows that all 4
      // x 200 = 800 closures are queued. The stop it posts therefore lands behind them.
      if (++finished == kThreads) rt.post([&] { rt.mainQueue().stop(); });
    });
  }
  rt.mainQueue().run();
  for (std::thread& thread : threads) thread.join();

  std::vector<int> expected(kPosts);
  for (int i = 0; i < kPosts; ++i) expected[i] = i;
  // Each list must hold 0 to 199 in order. How the threads' posts mix is left open.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
  EXPECT_EQ(offMain, 0);
}

TEST(RealRuntimeTest, RunningLoopFiresTimersByDeadline) {
  RealRuntime rt;
  std::vector<int> order;
  // Taken before the timers are set, so the measured time cannot be shorter than the delay itself.
  const auto start = std::chrono::steady_clock::now();
  // Set first but due last, so that order by deadline differs from order of posting. It also ends
  // the loop.
  rt.postAfter(20ms, [&] {
    order.push_back(2);
    rt.mainQueue().stop();
  });
  rt.postAfter(1ms, [&] { order.push_back(1); });
  rt.mainQueue().run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);  // never early
}

TEST(TaskPoolTest, RunsJobsOnSeparateWorkersAtTheSameTime) {
  // Each job waits for the other to start: both finish only when two workers run them together.
  std::promise<void> aStarted, bStarted;
  std::shared_future<void> aRunning = aStarted.get_future().share();
  std::shared_future<void> bRunning = bStarted.get_future().share();
  std::promise<bool> aSawB, bSawA;
  auto aResult = aSawB.get_future();
  auto bResult = bSawA.get_future();
  // Declared after the promises so that it is destroyed before them, as its jobs use them.
  TaskPool pool(2);
  EXPECT_EQ(pool.threadCount(), 2u);
  pool.submit([&] {
    aStarted.set_value();
    aSawB.set_value(bRunning.wait_for(10s) == std::future_status::ready);
  });
  pool.submit([&] {
    bStarted.set_value();
    bSawA.set_value(aRunning.wait_for(10s) == std::future_status::ready);
  });
  // Longer than the ten seconds inside the jobs, so a pool that runs them one after the other
  // yields a false result and not a missing one.
  ASSERT_EQ(aResult.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(bResult.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(aResult.get());
  EXPECT_TRUE(bResult.get());
}

TEST(TaskPoolTest, ShutdownDropsJobsNotYetStartedBeforeWaitingForRunningOnes) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> secondRan{false};
  // Frees the running job when the waiting job is destroyed unrun.
  auto releaser = std::shared_ptr<void>(nullptr, [&](void*) { release.set_value(); });
  {
    TaskPool pool(1);
    pool.submit([&, released] {
      started.set_value();
      released.wait_for(10s);
    });
    // The single worker is busy with the first job, so this one stays queued.
    pool.submit([&, releaser] { secondRan = true; });
    // Now the queued closure is the last owner, and destroying it runs the deleter, which
    // shared_ptr calls even for a null pointer. If the pool waited for the running job before
    // dropping this one, that job would sit out its ten seconds.
    releaser.reset();
    // Makes sure the first job is running when the pool is destroyed; otherwise it could be
    // dropped as well.
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_FALSE(secondRan.load());
  EXPECT_EQ(released.wait_for(0s), std::future_status::ready);
}

}  // namespace
}  // namespace brellow
