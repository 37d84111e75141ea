/*
 * Checks how a feed already on a page is brought up to date with few changes. The current sections
 * are reduced to marks, the page reports those marks back, and feedPatch compares them with the
 * new sections to produce steps or the decision to send everything. The helpers here play the
 * page's part and turn a patch into one line of text, so each case can state its expected steps as
 * a string.
 */
#include "screens/feed_patch.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"

namespace brellow::web {
namespace {

// A section of day `key` ("000a", ...) whose rows are the given row fingerprints.
CurrentSection section(std::string key, std::uint64_t heading, std::vector<std::uint64_t> rows) {
  return {std::move(key), heading, std::move(rows)};
}

// What the page reports after showing `sections`: their marks, read back.
std::vector<SectionPrint> shownAs(const std::vector<CurrentSection>& sections) {
  std::string marks;
  for (const auto& s : sections) marks += sectionMark(printOf(s));
  // Goes through the text form on purpose, so that feedPatch gets only what a mark can carry.
  // value() throws if the marks don't read.
  return readSectionMarks(marks).value();
}

// Steps appear in the order they are to be applied. "-" stands for an insert with no section
// before it, that is, at the top.
std::string describe(const FeedPatch& patch) {
  if (patch.whole) return "whole";
  std::string out;
  for (const auto& step : patch.steps) {
    if (!out.empty()) out += " ";
    switch (step.kind) {
      case FeedStep::Kind::remove:
        out += "remove " + step.key;
        break;
      case FeedStep::Kind::insert:
        out += "insert " + std::to_string(step.index) + " after " + step.after.value_or("-");
        break;
      case FeedStep::Kind::replace:
        out += "replace " + step.key;
        break;
      case FeedStep::Kind::heading:
        out += "heading " + step.key;
        break;
      case FeedStep::Kind::append:
        out += "append " + step.key + " from " + std::to_string(step.fromRow);
        break;
    }
  }
  return out;
}

TEST(FeedPatchTest, MarksReadBackAsWrittenAndNothingElseReads) {
  const CurrentSection s = section("0b3z", 0xfedcba9876543210ULL, {1, 2, 3});
  const std::string mark = sectionMark(printOf(s));
  auto read = readSectionMarks(mark + mark);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].key, "0b3z");
  EXPECT_EQ(sectionMark((*read)[1]), mark);
  EXPECT_TRUE(readSectionMarks("").value().empty());

  // In turn: a mark one character short, one character too many, a key in upper case, and a
  // character replaced by '*' at unchanged length.
  for (std::string bad :
       {mark.substr(1), mark + "A", "0B3Z" + mark.substr(4), "0b3z" + mark.substr(4, 5) + "*" + mark.substr(10)})
    EXPECT_FALSE(readSectionMarks(bad)) << bad;
}

// Keys have a fixed length of four, so comparing them as text gives the order of the days. 400
// days in a row also cross the end of a year.
TEST(FeedPatchTest, DayKeysFollowTheDays) {
  const Date start = *localDate(2026, 3, 14);
  std::string before = dayKey(*localDate(1900, 1, 1));
  for (int d = 0; d < 400; ++d) {
    const std::string key = dayKey(addDays(start, d));
    EXPECT_EQ(key.size(), 4u);
    EXPECT_LT(before, key) << d;
    before = key;
  }
  // The time of day has no influence on the key.
  EXPECT_EQ(dayKey(*localDate(2026, 3, 14, 23, 59)), dayKey(start));
}

TEST(FeedPatchTest, StepsFromWhatThePageShows) {
  // Sections run from the newest day to the oldest, so the keys fall: 000a, 0009, 0008.
  const auto a = section("000a", 1, {11, 12});
  const auto b = section("0009", 2, {21, 22, 23});
  const auto c = section("0008", 3, {31});
  // Extra rows at the end are appended: with 21 shown and 21, 22, 23 now, the append starts at row
  // 1, and the changed heading needs no step of its own. A row changed or removed elsewhere
  // replaces the whole section. Removals come before inserts, and an insert's index is the
  // position in the new list.
  struct Case {
    const char* what;
    std::vector<CurrentSection> shown;
    std::vector<CurrentSection> now;
    std::string steps;
  } cases[] = {
      {"nothing changed", {a, b, c}, {a, b, c}, ""},
      {"a page cut a day: its heading and its further rows, then the next days",
       {a, section("0009", 9, {21})},
       {a, b, c},
       "append 0009 from 1 insert 2 after 0009"},
      {"only a day's total changed", {a, b}, {a, section("0009", 7, {21, 22, 23})}, "heading 0009"},
      {"a new day on top pushes the last one out", {b, c}, {a, b}, "remove 0008 insert 0 after -"},
      {"a row changed in the middle", {a, b, c}, {a, section("0009", 2, {21, 99, 23}), c}, "replace 0009"},
      {"a row went from a day", {a, b}, {a, section("0009", 2, {21, 23})}, "replace 0009"},
      {"a day between two others", {a, c}, {a, b, c}, "insert 1 after 000a"},
      {"nothing shown yet", {}, {a, b}, "insert 0 after - insert 1 after 000a"},
      {"everything gone", {a, b}, {}, "remove 000a remove 0009"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(feedPatch(shownAs(c.shown), c.now, 10)), c.steps) << c.what;
}

// Patching relies on falling, distinct keys, so marks that break this order get the whole feed.
TEST(FeedPatchTest, AReportThePageCannotHaveMadeGetsTheWholeFeed) {
  const auto a = section("000a", 1, {11});
  const auto b = section("0009", 2, {21});
  const auto c = section("0008", 3, {31});
  struct Case {
    const char* what;
    std::vector<CurrentSection> shown;
    std::vector<CurrentSection> now;
    // Showing three new days takes three inserts, one more than the 2 allowed in the last case.
    std::size_t maxSteps;
  } cases[] = {
      {"days out of order", {b, a}, {a, b}, 10},
      {"a day twice", {a, a}, {a}, 10},
      {"more steps than the page is worth", {}, {a, b, c}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(feedPatch(shownAs(c.shown), c.now, c.maxSteps)), "whole") << c.what;
}

}  // namespace
}  // namespace brellow::web
