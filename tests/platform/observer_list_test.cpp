/*
 * Checks that callbacks are called in the order they were added, and that adding or removing some
 * during a round leaves that round as it was.
 */
#include "platform/observer_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brellow {
namespace {

TEST(ObserverList, CallsInRegistrationOrderUntilRemoved) {
  ObserverList<int> list;
  std::vector<std::string> heard;
  const int a = list.add([&](int v) { heard.push_back("a" + std::to_string(v)); });
  const int b = list.add([&](int v) { heard.push_back("b" + std::to_string(v)); });
  EXPECT_NE(a, b);
  list.notify(1);
  list.remove(a);
  list.remove(a);  // twice: nothing more happens
  list.notify(2);
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST(ObserverList, ChangesMadeWhileNotifyingCountFromTheNextRound) {
  ObserverList<> list;
  std::vector<std::string> heard;
  // Both ids exist before the callbacks so that the first can capture them by reference; add fills
  // them in before notify runs.
  int self = 0, other = 0;
  self = list.add([&] {
    heard.push_back("self");
    list.remove(self);
    list.remove(other);
    list.add([&] { heard.push_back("late"); });
  });
  other = list.add([&] { heard.push_back("other"); });
  list.notify();
  EXPECT_EQ(heard, (std::vector<std::string>{"self", "other"}));
  // Both original callbacks are gone, leaving "late".
  list.notify();
  EXPECT_EQ(heard, (std::vector<std::string>{"self", "other", "late"}));
}

}  // namespace
}  // namespace brellow
