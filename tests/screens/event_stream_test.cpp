/*
 * Tests how a channel hands events to a connection: it queues them until one connects, passes them
 * on directly afterwards, and ends once, either on close or when a delivery returns false.
 */
#include "screens/event_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

struct Connected {
  std::vector<std::string> delivered;
  int ended = 0;
  bool open = true;  // what the connection answers to a delivery

  // Both handlers capture this, so the object has to stay in place while the channel can call
  // them.
  void connect(EventChannel& channel) {
    channel.connect(
        [this](const StreamEvent& e) {
          if (open) delivered.push_back(e.name);
          return open;
        },
        [this] { ++ended; });
  }
};

TEST(EventChannelTest, EventsWaitingAreSentOnConnectAndLaterOnesAsTheyCome) {
  EventChannel channel;
  channel.push({"1-1", "balance"});
  channel.push({"1-2", "sheet"});
  channel.push({"1-3", "balance"});  // replaces the one waiting
  Connected c;
  c.connect(channel);
  // The newer balance takes the place of the waiting one but goes to the end, behind sheet.
  EXPECT_EQ(c.delivered, (std::vector<std::string>{"sheet", "balance"}));
  channel.push({"1-4", "entry"});
  EXPECT_EQ(c.delivered.back(), "entry");
  EXPECT_FALSE(channel.next(0ms)) << "nothing waits once connected";
  EXPECT_EQ(c.ended, 0);
  channel.close();
  channel.close();
  EXPECT_EQ(c.ended, 1);
  channel.push({"1-5", "entry"});
  // Still sheet, balance and entry: the push after close was dropped.
  EXPECT_EQ(c.delivered.size(), 3u);
}

TEST(EventChannelTest, AConnectionThatHasGoneClosesTheChannel) {
  EventChannel channel;
  Connected c;
  c.connect(channel);
  // The channel learns of the loss only from the next delivery.
  c.open = false;
  channel.push({"1-1", "balance"});
  EXPECT_TRUE(channel.isClosed());
  EXPECT_EQ(c.ended, 1);

  EventChannel closedFirst;
  closedFirst.close();
  Connected late;
  late.connect(closedFirst);
  EXPECT_EQ(late.ended, 1);
  EXPECT_TRUE(late.delivered.empty());
}

}  // namespace
}  // namespace brellow::web
