#include "screens/browser_sessions.h"

#include <gtest/gtest.h>

#include "platform/manual_runtime.h"
#include "screens/app_assembly.h"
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

  std::vector<std::string> drain(EventChannel& channel) {
    std::vector<std::string> names;
    while (auto e = channel.next(0ms)) names.push_back(e->name);
    return names;
  }
};

TEST_F(BrowserSessionsTest, SessionsExpireAfterTheirLifetime) {
  BrowserSession& s = sessions.create(true, clock.now());
  const std::string id = s.id;
  EXPECT_EQ(id.size(), 64u);
  EXPECT_NE(sessions.create(false, clock.now()).id, id);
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
  auto stream = sessions.openStream(b, "");

  sessions.sweep(clock.now() + 29min);
  EXPECT_EQ(sessions.modelCount(), 2u);
  sessions.sweep(clock.now() + 30min);
  EXPECT_FALSE(a.model);
  EXPECT_TRUE(b.model);  // its page is still open

  sessions.closeStream(b.id, stream);
  EXPECT_TRUE(stream->isClosed());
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

  a.model->showFloatingBar(false);
  a.model->showFloatingBar(true);  // a burst of one state sends it once
  auto event = first->next(0ms);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "showFAB");
  EXPECT_EQ(event->id, sessions.position(a));
  EXPECT_EQ(drain(*first), std::vector<std::string>{});
  EXPECT_EQ(drain(*second), std::vector<std::string>{"showFAB"});
  EXPECT_EQ(drain(*other), std::vector<std::string>{});
}

TEST_F(BrowserSessionsTest, AReconnectingPageCatchesUpOnWhatItMissed) {
  BrowserSession& s = sessions.create(false, clock.now());
  AppViewModel& vm = sessions.model(s);
  const std::string rendered = sessions.position(s);
  vm.setEmailResult("sent");
  const std::string seen = sessions.position(s);
  vm.showFloatingBar(false);

  EXPECT_EQ(drain(*sessions.openStream(s, rendered)), (std::vector<std::string>{"showFAB", "emailResult"}));
  EXPECT_EQ(drain(*sessions.openStream(s, seen)), std::vector<std::string>{"showFAB"});
  EXPECT_EQ(drain(*sessions.openStream(s, sessions.position(s))), std::vector<std::string>{});
  // A position of an earlier model, or junk: every state, since the page cannot know.
  for (const char* since : {"0-0", "junk", ""})
    EXPECT_EQ(drain(*sessions.openStream(s, since)).size(), allStateNames().size()) << since;
}

TEST_F(BrowserSessionsTest, ANewStreamBeyondTheCapClosesTheSessionsOldest) {
  BrowserSession& s = sessions.create(false, clock.now());
  BrowserSession& other = sessions.create(false, clock.now());
  auto elsewhere = sessions.openStream(other, "");
  std::vector<std::shared_ptr<EventChannel>> streams;
  for (std::size_t i = 0; i < BrowserSessions::kMaxStreamsPerSession; ++i)
    streams.push_back(sessions.openStream(s, ""));
  for (const auto& stream : streams) EXPECT_FALSE(stream->isClosed());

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

  sessions.storeChanged();
  sessions.storeChanged();
  EXPECT_EQ(runtime.heldJobs(), 4u) << "the open page's model refreshes (two parts), twice";
  EXPECT_FALSE(open.stale);
  EXPECT_TRUE(idle.stale);
  runtime.runUntilIdle();

  sessions.model(idle);
  EXPECT_EQ(runtime.heldJobs(), 2u) << "one refresh for all the changes it missed";
  sessions.model(idle);
  EXPECT_EQ(runtime.heldJobs(), 2u);
  sessions.firstLookModel();
  EXPECT_EQ(runtime.heldJobs(), 4u);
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
