#include "screens/browser_sessions.h"

#include <gtest/gtest.h>

#include "assembly/app_assembly.h"
#include "platform/manual_runtime.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

class BrowserSessionsTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  int started = 0;
  std::vector<std::string> forgotten;
  BrowserSessions sessions{{
      .makeModel = [this] { return makeAppViewModel(*store, prefStore, runtime, Settings{}); },
      .started = [this](AppViewModel&) { ++started; },
      .forget = [this](const std::string& id) { forgotten.push_back(id); },
  }};

  // The events waiting on a stream, each as the states it names.
  std::vector<std::string> drain(EventChannel& channel) {
    std::vector<std::string> events;
    while (auto e = channel.next(0ms)) events.push_back(e->name == "changed" ? e->data : e->name + "!");
    return events;
  }
};

TEST_F(BrowserSessionsTest, SessionsExpireAfterTheirLifetime) {
  BrowserSession& s = sessions.create(true, clock.now());
  const std::string id = s.id;
  EXPECT_EQ(id.size(), 64u);
  EXPECT_NE(sessions.create(false, clock.now()).id, id);
  // The lifetime excludes its end: one second before it the session is found, and exactly at it
  // the session is gone.
  EXPECT_EQ(sessions.find(id, clock.now() + BrowserSessions::kLifetime - 1s), &s);
  EXPECT_EQ(sessions.find(id, clock.now() + BrowserSessions::kLifetime), nullptr);
  EXPECT_EQ(sessions.find(id, clock.now()), nullptr);  // gone for good
  EXPECT_EQ(sessions.find("not-a-session", clock.now()), nullptr);
}

TEST_F(BrowserSessionsTest, AModelUnusedFor30MinutesIsDroppedUnlessAPageIsOpen) {
  BrowserSession& a = sessions.create(false, clock.now());
  BrowserSession& b = sessions.create(false, clock.now());
  sessions.model(a);
  sessions.model(b);
  EXPECT_EQ(started, 2);
  // Only b gets an open page, which is the one difference between the two sessions in the sweeps
  // below.
  auto stream = sessions.openStream(b, "");

  sessions.sweep(clock.now() + 29min);
  EXPECT_EQ(sessions.modelCount(), 2u);
  // The limit is inclusive: 29 minutes keep an unused model, and exactly 30 drop it.
  sessions.sweep(clock.now() + 30min);
  EXPECT_FALSE(a.model);
  EXPECT_TRUE(b.model);  // its page is still open

  sessions.closeStream(b.id, stream);
  EXPECT_TRUE(stream->isClosed());
  // The same time as in the sweep before, so it was the open stream alone that had kept this
  // model.
  sessions.sweep(clock.now() + 30min);
  EXPECT_FALSE(b.model);
  // The browser itself is still known and gets a new model when it comes back.
  ASSERT_EQ(sessions.find(a.id, clock.now() + 31min), &a);
  sessions.model(a);
  EXPECT_EQ(started, 3);
}

TEST_F(BrowserSessionsTest, AModelChangeReachesEveryStreamOfItsSessionOnly) {
  BrowserSession& a = sessions.create(false, clock.now());
  BrowserSession& b = sessions.create(false, clock.now());
  sessions.model(a);
  sessions.model(b);
  auto first = sessions.openStream(a, sessions.position(a));
  auto second = sessions.openStream(a, sessions.position(a));
  auto other = sessions.openStream(b, sessions.position(b));
  drain(*first);
  drain(*second);
  drain(*other);

  a.model->send(action::ShowFloatingBar{false});
  a.model->send(action::ShowFloatingBar{true});  // a burst of one state sends it once
  a.model->send(action::SetEmailResult{"sent"});
  auto event = first->next(0ms);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "changed");
  EXPECT_EQ(event->data, "showFAB emailResult");
  EXPECT_EQ(event->id, sessions.position(a));
  EXPECT_EQ(drain(*first), std::vector<std::string>{});
  EXPECT_EQ(drain(*second), std::vector<std::string>{"showFAB emailResult"});
  EXPECT_EQ(drain(*other), std::vector<std::string>{});
}

TEST_F(BrowserSessionsTest, AReconnectingPageCatchesUpOnWhatItMissedInOneEvent) {
  BrowserSession& s = sessions.create(false, clock.now());
  AppViewModel& vm = sessions.model(s);
  const std::string rendered = sessions.position(s);
  vm.send(action::SetEmailResult{"sent"});
  const std::string seen = sessions.position(s);
  vm.send(action::ShowFloatingBar{false});

  EXPECT_EQ(drain(*sessions.openStream(s, rendered)), std::vector<std::string>{"showFAB emailResult"});
  EXPECT_EQ(drain(*sessions.openStream(s, seen)), std::vector<std::string>{"showFAB"});
  EXPECT_EQ(drain(*sessions.openStream(s, sessions.position(s))), std::vector<std::string>{});
  // A position of an earlier model, or junk: every state, since the page cannot know.
  for (const char* since : {"0-0", "junk", ""}) {
    auto events = drain(*sessions.openStream(s, since));
    ASSERT_EQ(events.size(), 1u) << since;
    EXPECT_EQ(std::count(events[0].begin(), events[0].end(), ' ') + 1, std::ptrdiff_t(allStateNames().size())) << since;
  }
}

// What a page's own request changes comes back with its answer, for that page; the browser's
// other pages hear of it once; changes that come later, while the model builds, wait for its
// work to be done and then go to every page as one event.
TEST_F(BrowserSessionsTest, AChangeAPageAskedForComesWithItsAnswerAndTheRestOnceTheModelIsDone) {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;
  BrowserSessions gathering{{
      .makeModel = [this] { return makeAppViewModel(*store, prefStore, runtime, Settings{}); },
      .postAfter = [&](std::chrono::milliseconds d, std::function<void()> fn) { later.emplace_back(d, std::move(fn)); },
  }};
  // One round of what is due: a flush put off again waits for the next round.
  auto runLater = [&] {
    auto due = std::move(later);
    later.clear();
    for (auto& [delay, fn] : due) fn();
  };
  BrowserSession& s = gathering.create(false, clock.now());
  AppViewModel& vm = gathering.model(s);
  runtime.runUntilIdle();
  runLater();
  auto asking = gathering.openStream(s, gathering.position(s), "page-1");
  auto elsewhere = gathering.openStream(s, gathering.position(s), "page-2");

  gathering.beginAnswer(s);
  vm.send(action::ShowFloatingBar{false});
  vm.send(action::SetEmailResult{"sent"});
  runLater();
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(gathering.endAnswer(s, "page-1"), (std::vector<std::string>{"emailResult", "showFAB"}));
  EXPECT_EQ(drain(*asking), std::vector<std::string>{});
  EXPECT_EQ(drain(*elsewhere), std::vector<std::string>{"emailResult showFAB"});

  // A refresh under way: the first change waits for it.
  vm.send(action::RefreshScreens{});
  vm.send(action::ShowFloatingBar{true});
  runLater();
  EXPECT_TRUE(drain(*asking).empty()) << "held while the model builds";
  clock.set(clock.now() + BrowserSessions::kHoldWhileBuilding);
  runLater();
  auto held = drain(*asking);
  ASSERT_EQ(held.size(), 1u) << "not held for ever";
  EXPECT_NE(held[0].find("showFAB"), std::string::npos);
  runtime.runUntilIdle();
  runLater();
  drain(*asking);
  drain(*elsewhere);
  vm.send(action::RefreshScreens{});
  vm.send(action::SetEmailResult{"again"});
  runLater();
  EXPECT_TRUE(drain(*asking).empty());
  runtime.runUntilIdle();
  runLater();
  auto done = drain(*asking);
  ASSERT_EQ(done.size(), 1u) << "one event for the change and the refresh";
  EXPECT_NE(done[0].find("emailResult"), std::string::npos);
}

TEST_F(BrowserSessionsTest, ANewStreamBeyondTheCapClosesTheSessionsOldest) {
  BrowserSession& s = sessions.create(false, clock.now());
  BrowserSession& other = sessions.create(false, clock.now());
  auto elsewhere = sessions.openStream(other, "");
  std::vector<std::shared_ptr<EventChannel>> streams;
  for (std::size_t i = 0; i < BrowserSessions::kMaxStreamsPerSession; ++i)
    streams.push_back(sessions.openStream(s, ""));
  for (const auto& stream : streams) EXPECT_FALSE(stream->isClosed());

  // The loop filled the session exactly to its cap without closing a stream. One more closes the
  // front of the list and joins at the back, so the size stays at the cap. The cap counts per
  // session, so the other browser's stream stays open.
  auto newest = sessions.openStream(s, "");
  EXPECT_TRUE(streams.front()->isClosed());
  for (std::size_t i = 1; i < streams.size(); ++i) EXPECT_FALSE(streams[i]->isClosed()) << i;
  EXPECT_EQ(s.streams.size(), BrowserSessions::kMaxStreamsPerSession);
  EXPECT_EQ(s.streams.back(), newest);
  EXPECT_FALSE(elsewhere->isClosed());
}

// A save reloads only the models whose page is open; the others reload when next used, once.
TEST_F(BrowserSessionsTest, AStoreChangeReloadsOpenPagesNowAndIdleModelsWhenNextUsed) {
  BrowserSession& open = sessions.create(false, clock.now());
  BrowserSession& idle = sessions.create(false, clock.now());
  sessions.model(open);
  sessions.model(idle);
  sessions.firstLookModel();
  auto stream = sessions.openStream(open, "");
  runtime.runUntilIdle();
  ASSERT_EQ(runtime.heldJobs(), 0u);

  // A notice with nothing written elsewhere (the browser's own write, say) reloads nothing.
  sessions.storeChanged();
  EXPECT_EQ(runtime.heldJobs(), 0u);
  auto elsewhere = [&] {
    auto other = store->newContext();
    test::RecordMaker(*other).addEntry(5, clock.now());
    other->save();
  };
  elsewhere();
  sessions.storeChanged();
  elsewhere();
  sessions.storeChanged();
  EXPECT_EQ(runtime.heldJobs(), 4u) << "the open page's model refreshes (two parts), twice";
  EXPECT_FALSE(open.stale);
  EXPECT_TRUE(idle.stale);
  runtime.runUntilIdle();

  sessions.model(idle);
  EXPECT_EQ(runtime.heldJobs(), 2u) << "one refresh for all the changes it missed";
  sessions.model(idle);
  EXPECT_EQ(runtime.heldJobs(), 2u);
  // The shared first-page model is made again, so that a first page shows the store as it is.
  const int startedBefore = started;
  sessions.firstLookModel();
  EXPECT_EQ(started, startedBefore + 1);
  sessions.firstLookModel();
  EXPECT_EQ(started, startedBefore + 1);
  runtime.runUntilIdle();
}

// One-off requests (no cookie, never back) make room for each other, never for a browser that
// came back or signed in.
TEST_F(BrowserSessionsTest, AFloodOfNewSessionsNeverPushesOutASignedInOrReturningBrowser) {
  const std::string signedIn = sessions.create(true, clock.now()).id;
  const std::string returning = sessions.create(false, clock.now()).id;
  ASSERT_TRUE(sessions.find(returning, clock.now() + 1s));
  std::string firstOneOff;
  for (std::size_t i = 0; i < 3 * BrowserSessions::kMaxSessions; ++i) {
    const std::string id = sessions.create(false, clock.now() + 2s + std::chrono::milliseconds(i)).id;
    if (i == 0) firstOneOff = id;
  }
  EXPECT_EQ(sessions.sessionCount(), BrowserSessions::kMaxSessions + 1);
  EXPECT_TRUE(sessions.find(signedIn, clock.now() + 9s));
  EXPECT_TRUE(sessions.find(returning, clock.now() + 9s));
  EXPECT_FALSE(sessions.find(firstOneOff, clock.now() + 9s));
  EXPECT_EQ(sessions.modelCount(), 0u) << "a session gets a model only when it asks for one";

  // Signed-in sessions are capped on their own, by the same order.
  for (std::size_t i = 0; i < 2 * BrowserSessions::kMaxSignedIn; ++i) sessions.create(true, clock.now() + 10s);
  EXPECT_EQ(sessions.sessionCount(), BrowserSessions::kMaxSessions + BrowserSessions::kMaxSignedIn);
  EXPECT_TRUE(sessions.find(signedIn, clock.now() + 11s));
  EXPECT_TRUE(sessions.find(returning, clock.now() + 11s));
}

TEST_F(BrowserSessionsTest, WhatTheScreensKeepForABrowserGoesWithItsModelOrSession) {
  BrowserSession& a = sessions.create(false, clock.now());
  BrowserSession& b = sessions.create(false, clock.now());
  const std::string aId = a.id, bId = b.id;
  sessions.model(a);
  sessions.sweep(clock.now() + BrowserSessions::kModelIdle);
  EXPECT_EQ(forgotten, std::vector<std::string>{aId});
  sessions.remove(bId);
  EXPECT_EQ(forgotten, (std::vector<std::string>{aId, bId}));
}

}  // namespace
}  // namespace brellow::web
