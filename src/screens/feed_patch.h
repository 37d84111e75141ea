#pragma once

// Bringing a page's feed up to date without sending it again: the page reports what it shows as
// one short mark per day section, and the answer holds only the steps from there to the feed as
// it is now (rows appended to a day that continues, days inserted, changed or dropped).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "screens/printed_data.h"

namespace brellow::web {

// A day section of the feed by its fingerprints: the day, its heading, and its rows in order.
struct SectionPrint {
  std::string key;  // the day; it names the section's elements on the page
  std::uint64_t heading = 0;
  std::uint64_t rows = 0;  // all rows in order; see kNoRows
};

// The key of the day that starts at `day`: four characters of [0-9a-z], later days sort higher.
std::string dayKey(Date day);
// The fingerprint of a list of rows: each row's fingerprint added in turn (addPrint) to kNoRows.
inline constexpr std::uint64_t kNoRows = 0x6a09e667f3bcc908ULL;

// The mark a section carries on the page, and the page's marks read back: none when the text is
// not a list of marks.
std::string sectionMark(const SectionPrint& section);
std::optional<std::vector<SectionPrint>> readSectionMarks(std::string_view text);
// A mark of a whole part of the page (such as the card and chart above the feed).
std::string partMark(std::uint64_t print);

// A section as it is now: its heading's fingerprint and each row's.
struct CurrentSection {
  std::string key;
  std::uint64_t heading = 0;
  std::vector<std::uint64_t> rows;
};
SectionPrint printOf(const CurrentSection& section);

struct FeedStep {
  enum class Kind {
    remove,   // the page's section `key` goes
    insert,   // section `index` goes after the page's section `after`, or first when none
    replace,  // the page's section `key` becomes section `index`
    heading,  // only the heading of section `index` changed
    append,   // section `index` continues: its heading changed and rows from `fromRow` come after
  };
  Kind kind = Kind::remove;
  std::string key;
  std::size_t index = 0;
  std::optional<std::string> after;
  std::size_t fromRow = 0;
};

struct FeedPatch {
  bool whole = false;  // send the whole feed instead: the page's report is unusable or too far off
  std::vector<FeedStep> steps;
};

// The steps from the sections the page shows to the sections now, in the order the page applies
// them. More than `maxSteps` steps make it `whole`.
FeedPatch feedPatch(const std::vector<SectionPrint>& shown, const std::vector<CurrentSection>& now,
                    std::size_t maxSteps);

}  // namespace brellow::web
