/*
 * Tests a store of typed values kept in one JSON file, from three sides: the object that wrote a
 * value, other objects opened on the same path, and the raw bytes on disk. Every test works in a
 * temporary folder of its own, held by the fixture. Reading through a newly built object shows
 * that a value reached the file, while writing the file directly plays the part of another program
 * or of damage. The later tests cover concurrent writers, failed writes and observers.
 */
#include "platform/preferences.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using Json = nlohmann::json;

// Binary mode keeps the bytes as they are, so that a damaged file can be compared exactly. A file
// that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on.
void writeFile(const std::filesystem::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

class PreferencesTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return scratch.path() / "preferences.json"; }
  test::TempDir scratch;
};

TEST_F(PreferencesTest, EveryTypeSurvivesAReloadExactly) {
  // The values sit where a JSON round trip tends to lose something: 3.0 could return as an
  // integer, "42" as a number, 0.1 with fewer digits, and the largest and smallest doubles as
  // infinity or zero. The dates end in odd microseconds, so rounding to milliseconds would show.
  const std::vector<std::pair<std::string, PreferenceValue>> cases = {
      {"bool true", true},
      {"bool false", false},
      {"text", std::string("Café \"quoted\" / ✓")},
      {"empty text", std::string()},
      {"text that looks like a number", std::string("42")},
      {"double", 0.1},
      {"whole double", 3.0},
      {"huge double", -1.7976931348623157e308},
      {"tiny double", 4.9406564584124654e-324},
      {"date", dateFromMicros(1'741'003'200'123'457)},
      {"date before 1970", dateFromMicros(-86'400'000'001)},
      {"assignedIDs3/01/2025", true},
  };
  {
    // The inner scope ends the writing object before the file is loaded again.
    Preferences prefs(file());
    for (const auto& [key, value] : cases) prefs.set(key, value);
  }
  Preferences reloaded(file());
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    auto read = reloaded.object(key);
    ASSERT_TRUE(read.has_value());
    // The index tells which type came back, so a change of type is reported apart from a change of
    // value.
    EXPECT_EQ(read->index(), value.index());
    EXPECT_EQ(*read, value);
  }
}

TEST_F(PreferencesTest, TypedReadsOfOtherTypes) {
  Preferences prefs(file());
  prefs.set("bool", true);
  prefs.set("text true", std::string("true"));
  prefs.set("numeric text", std::string("2.5"));
  prefs.set("partly numeric text", std::string("2.5x"));
  prefs.set("double", 1.25);
  prefs.set("date", dateFromMicros(5'000'000));

  // boolValue converts nothing: text, a double and a missing key are all false, even the text
  // "true" and the number 1.25.
  EXPECT_TRUE(prefs.boolValue("bool"));
  EXPECT_FALSE(prefs.boolValue("text true"));
  EXPECT_FALSE(prefs.boolValue("double"));
  EXPECT_FALSE(prefs.boolValue("missing"));

  // doubleValue does convert: true reads as 1.0, and text counts if the whole of it is a number.
  // "2.5x" gives 0.0, not 2.5, the same answer as for a date or a missing key.
  EXPECT_EQ(prefs.doubleValue("double"), 1.25);
  EXPECT_EQ(prefs.doubleValue("bool"), 1.0);
  EXPECT_EQ(prefs.doubleValue("numeric text"), 2.5);
  EXPECT_EQ(prefs.doubleValue("partly numeric text"), 0.0);
  EXPECT_EQ(prefs.doubleValue("date"), 0.0);
  EXPECT_EQ(prefs.doubleValue("missing"), 0.0);

  // string and date convert nothing either, and return no value both for another type and for a
  // missing key.
  EXPECT_EQ(prefs.string("text true"), "true");
  EXPECT_EQ(prefs.string("double"), std::nullopt);
  EXPECT_EQ(prefs.string("missing"), std::nullopt);

  EXPECT_EQ(prefs.date("date"), dateFromMicros(5'000'000));
  EXPECT_EQ(prefs.date("double"), std::nullopt);
  EXPECT_EQ(prefs.date("missing"), std::nullopt);
}

TEST_F(PreferencesTest, ATextLiteralIsStoredAsText) {
  Preferences prefs(file());
  // A literal decays to a pointer, and C++ prefers the built-in conversion from pointer to bool
  // over the one to std::string. Without care in set, this would store true.
  prefs.set("k", "abc");
  EXPECT_EQ(prefs.string("k"), "abc");
}

TEST_F(PreferencesTest, SettingAnotherTypeReplacesTheValue) {
  Preferences prefs(file());
  prefs.set("k", true);
  prefs.set("k", 1.0);
  // Compared through object because doubleValue would read 1.0 from the old value true as well.
  EXPECT_EQ(prefs.object("k"), PreferenceValue(1.0));
  EXPECT_EQ(Preferences(file()).object("k"), PreferenceValue(1.0));
}

TEST_F(PreferencesTest, RemoveDeletesTheKeyOnDisk) {
  Preferences prefs(file());
  prefs.set("gone", std::string("x"));
  prefs.set("kept", std::string("y"));
  prefs.remove("gone");
  prefs.remove("never there");
  EXPECT_EQ(prefs.object("gone"), std::nullopt);
  Preferences reloaded(file());
  EXPECT_EQ(reloaded.object("gone"), std::nullopt);
  EXPECT_EQ(reloaded.string("kept"), "y");
}

TEST_F(PreferencesTest, NonFiniteDoubleIsRefused) {
  Preferences prefs(file());
  prefs.set("n", 2.0);
  // JSON has no form for these numbers. The refusal must come before anything is replaced, which
  // is why 2.0 is still there afterwards.
  EXPECT_THROW(prefs.set("n", std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(prefs.set("n", std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_EQ(prefs.doubleValue("n"), 2.0);
}

TEST_F(PreferencesTest, WritesLeaveOnlyTheFileAndItsLock) {
  Preferences prefs(file());
  for (int i = 0; i < 5; ++i) prefs.set("k" + std::to_string(i), double(i));
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(scratch.path())) names.push_back(e.path().filename());
  // A directory is listed in no particular order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"preferences.json", "preferences.json.lock"}));
  EXPECT_TRUE(Json::parse(readFile(file())).is_object());
}

TEST_F(PreferencesTest, ASecondObjectOnTheSameFileSeesWrites) {
  Preferences first(file());
  Preferences second(file());
  EXPECT_EQ(second.string("k"), std::nullopt);  // loaded before the write
  first.set("k", std::string("one"));
  EXPECT_EQ(second.string("k"), "one");
  second.set("k", std::string("two"));  // same size as "one"
  // A check of the file size alone would miss this change and return the old text.
  EXPECT_EQ(first.string("k"), "two");
  first.remove("k");
  EXPECT_EQ(second.object("k"), std::nullopt);
}

TEST_F(PreferencesTest, ChangesWrittenByAnotherProgramAreRead) {
  Preferences prefs(file());
  prefs.set("k", 1.0);
  // A date is an object with its microseconds under "date", which keeps it distinct from a plain
  // number.
  writeFile(file(), R"({"k": 2.0, "other": {"date": 7}})");
  EXPECT_EQ(prefs.doubleValue("k"), 2.0);
  EXPECT_EQ(prefs.date("other"), dateFromMicros(7));
  // With the file gone, the value read earlier must not be served from memory.
  std::filesystem::remove(file());
  EXPECT_EQ(prefs.object("k"), std::nullopt);
}

TEST_F(PreferencesTest, ConcurrentWritersLoseNothing) {
  // Threads share one object in pairs, and the objects (standing in for processes)
  // share only the file and its lock.
  constexpr int kObjects = 4, kThreads = 8, kKeysEach = 25;
  std::vector<std::unique_ptr<Preferences>> objects;
  for (int i = 0; i < kObjects; ++i) objects.push_back(std::make_unique<Preferences>(file()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 1 and 5, for example, both use object 1, so locking inside an object is tested as
      // well as locking between objects.
      Preferences& prefs = *objects[t % kObjects];
      for (int i = 0; i < kKeysEach; ++i) {
        // No two threads share these keys, so all 8 x 25 = 200 must survive. A writer that saved
        // an outdated copy of the file would wipe out keys added by others.
        prefs.set("t" + std::to_string(t) + "-" + std::to_string(i), double(i));
        prefs.set("shared", double(t));
      }
    });
  }
  for (auto& th : threads) th.join();

  Preferences reloaded(file());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kKeysEach; ++i)
      EXPECT_EQ(reloaded.object("t" + std::to_string(t) + "-" + std::to_string(i)), PreferenceValue(double(i)));
  // Which thread wrote "shared" last is not fixed, so the test asks that all objects agree with
  // the file and not for a certain number.
  for (auto& prefs : objects) EXPECT_EQ(prefs->doubleValue("shared"), reloaded.doubleValue("shared"));
}

TEST_F(PreferencesTest, UnreadableFileReadsEmptyAndIsBackedUpOnTheNextWrite) {
  // Covers an empty file, JSON that is cut off, valid JSON that is not an object, and raw bytes.
  // The length 4 is given because the zero byte would otherwise end the string.
  const std::vector<std::string> contents = {"", "{\"a\": tru", "[1, 2]", "\"text\"", std::string("\xff\xfe\0\x01", 4)};
  for (const auto& bad : contents) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    // Clears the backup of the previous round, so that the one compared below was made in this
    // round.
    std::filesystem::remove(scratch.path() / "preferences.json.bad");
    writeFile(file(), bad);
    Preferences prefs(file());
    EXPECT_EQ(prefs.object("a"), std::nullopt);
    EXPECT_FALSE(prefs.boolValue("a"));
    EXPECT_EQ(readFile(file()), bad) << "reads must not touch the file";

    prefs.set("a", true);
    EXPECT_TRUE(prefs.boolValue("a"));
    EXPECT_EQ(readFile(scratch.path() / "preferences.json.bad"), bad);
    EXPECT_TRUE(Preferences(file()).boolValue("a"));
  }
}

TEST_F(PreferencesTest, ValuesOfUnknownShapeReadAbsentButAreKept) {
  writeFile(file(), R"({"list": [1, 2], "nothing": null, "odd date": {"date": "soon"}, "n": 3})");
  Preferences prefs(file());
  EXPECT_EQ(prefs.object("list"), std::nullopt);
  EXPECT_EQ(prefs.object("nothing"), std::nullopt);
  EXPECT_EQ(prefs.date("odd date"), std::nullopt);
  EXPECT_EQ(prefs.object("n"), PreferenceValue(3.0));  // a whole number written by hand

  // Setting one key writes the file anew, so entries the store cannot interpret have to be carried
  // over. The file as a whole is readable, hence no backup is expected.
  prefs.set("new", true);
  Json onDisk = Json::parse(readFile(file()));
  EXPECT_EQ(onDisk["list"], Json::array({1, 2}));
  EXPECT_TRUE(onDisk.contains("nothing"));
  EXPECT_EQ(onDisk["odd date"]["date"], "soon");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "preferences.json.bad"));
}

TEST_F(PreferencesTest, AFailedWriteThrowsAndChangesNothing) {
  Preferences prefs(scratch.path() / "missing folder" / "preferences.json");
  EXPECT_THROW(prefs.set("k", true), PreferencesError);
  // The value must not stay in memory when it could not be saved.
  EXPECT_EQ(prefs.object("k"), std::nullopt);

  // A folder where the file should be cannot be backed up, so it is left alone.
  std::filesystem::create_directory(file());
  Preferences blocked(file());
  EXPECT_EQ(blocked.object("k"), std::nullopt);
  EXPECT_THROW(blocked.set("k", true), PreferencesError);
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(PreferencesTest, ObserversHearActualChangesAfterTheyAreStored) {
  Preferences prefs(file());
  std::vector<std::pair<std::string, std::optional<PreferenceValue>>> heard;
  // The callback reads from the same object, so set and remove must not hold a lock that object
  // needs while they notify.
  auto id = prefs.observe([&](std::string_view key) {
    // The new value is readable from inside the callback.
    heard.emplace_back(std::string(key), prefs.object(key));
  });

  prefs.set("k", 1.0);
  prefs.set("k", 1.0);  // no change
  prefs.set("k", true);
  prefs.remove("k");
  prefs.remove("k");  // nothing to remove
  prefs.unobserve(id);
  prefs.set("k", 2.0);

  using Heard = std::vector<std::pair<std::string, std::optional<PreferenceValue>>>;
  // Five calls come before unobserve, but two of them change nothing, which leaves three entries.
  // Replacing 1.0 by true is a change, although both read as 1.0 through doubleValue.
  EXPECT_EQ(heard, (Heard{{"k", PreferenceValue(1.0)}, {"k", PreferenceValue(true)}, {"k", std::nullopt}}));
}

}  // namespace
}  // namespace brellow
