/*
 * Compares the day sections a page reports with the current ones and lists the steps between them.
 * Fingerprints travel as fixed-length text marks, which readSectionMarks parses back and feedPatch
 * matches by day key. The marks hold only the low bits of each fingerprint, so current values are
 * cut to the same length before comparing. Where a step list would be ambiguous, out of order or
 * too long, the answer is to send the whole feed.
 */
#include "screens/feed_patch.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/calendar.h"

namespace brellow::web {
namespace {

constexpr std::size_t kKeyLength = 4;
constexpr std::size_t kHeadingLength = 6;  // 36 bits
constexpr std::size_t kRowsLength = 8;     // 48 bits
// A mark is 4 + 6 + 8 = 18 characters with no separators, so changing a length changes the format
// that pages send back.
constexpr std::size_t kMarkLength = kKeyLength + kHeadingLength + kRowsLength;
constexpr std::size_t kPartLength = 8;
// Days are counted from 1970 plus this, so that every day from 1697 to 6294 has four digits.
constexpr long kDayOffset = 100000;
constexpr std::string_view kKeyDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kPrintDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Writes the low 6 * length bits, highest digit first, with 'A' as zero: 65 in two characters is
// "BB", since 65 = 1 * 64 + 1.
std::string printText(std::uint64_t print, std::size_t length) {
  std::string out(length, 'A');
  for (std::size_t i = 0; i < length; ++i) out[length - 1 - i] = kPrintDigits[(print >> (6 * i)) & 63];
  return out;
}

std::optional<std::uint64_t> readPrint(std::string_view text) {
  std::uint64_t print = 0;
  for (char c : text) {
    auto at = kPrintDigits.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    // Each character adds six bits, so up to ten characters fit without losing any.
    print = (print << 6) | at;
  }
  return print;
}

// Cuts a full fingerprint to what a mark of this length can hold; six characters keep 36 bits.
// Long lengths return early because a shift of 64 or more is undefined.
std::uint64_t keep(std::uint64_t print, std::size_t length) {
  return length >= 10 ? print : print & ((std::uint64_t(1) << (6 * length)) - 1);
}

bool isKey(std::string_view text) {
  return text.size() == kKeyLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return kKeyDigits.find(c) != std::string_view::npos; });
}

template <class Sections>
bool keysUnique(const Sections& sections) {
  std::unordered_map<std::string_view, int> seen;
  for (const auto& s : sections)
    if (!seen.try_emplace(s.key, 0).second) return false;
  return true;
}

}  // namespace

std::string dayKey(Date day) {
  using namespace std::chrono;
  // The key is built from the calendar date, not the instant, so the time of day and the zone's
  // offset do not shift it.
  const DateParts p = dateParts(day);
  const year_month_day civil{year{p.year}, month{static_cast<unsigned>(p.month)},
                             std::chrono::day{static_cast<unsigned>(p.day)}};
  long n = static_cast<long>(sys_days(civil).time_since_epoch().count()) + kDayOffset;
  // Clamping keeps the number within four base-36 digits, so dates beyond the range share the
  // first or last key.
  n = std::clamp(n, 0L, 36L * 36 * 36 * 36 - 1);
  std::string key(kKeyLength, '0');
  // 1970-01-01 is 100000 = 2 * 46656 + 5 * 1296 + 5 * 36 + 28, which gives "255s". The digits
  // ascend in ASCII, so comparing keys as text compares days.
  for (std::size_t i = 0; i < kKeyLength; ++i, n /= 36) key[kKeyLength - 1 - i] = kKeyDigits[n % 36];
  return key;
}

std::string sectionMark(const SectionPrint& s) {
  return s.key + printText(s.heading, kHeadingLength) + printText(s.rows, kRowsLength);
}

std::optional<std::vector<SectionPrint>> readSectionMarks(std::string_view text) {
  // Empty text passes and gives an empty list: a page that shows no sections.
  if (text.size() % kMarkLength != 0) return std::nullopt;
  std::vector<SectionPrint> out;
  out.reserve(text.size() / kMarkLength);
  for (std::size_t at = 0; at < text.size(); at += kMarkLength) {
    const std::string_view mark = text.substr(at, kMarkLength);
    const std::string_view key = mark.substr(0, kKeyLength);
    const auto heading = readPrint(mark.substr(kKeyLength, kHeadingLength));
    const auto rows = readPrint(mark.substr(kKeyLength + kHeadingLength));
    // One bad mark rejects the whole report, as a partial list would lead to wrong steps.
    if (!isKey(key) || !heading || !rows) return std::nullopt;
    out.push_back({std::string(key), *heading, *rows});
  }
  return out;
}

std::string partMark(std::uint64_t print) { return printText(print, kPartLength); }

SectionPrint printOf(const CurrentSection& section) {
  std::uint64_t rows = kNoRows;
  for (std::uint64_t row : section.rows) rows = addPrint(rows, row);
  return {section.key, section.heading, rows};
}

// `shown` must hold fingerprints as readSectionMarks returns them. Full 64-bit values, such as
// those from printOf, would not match the shortened ones compared here.
FeedPatch feedPatch(const std::vector<SectionPrint>& shown, const std::vector<CurrentSection>& now,
                    std::size_t maxSteps) {
  FeedPatch patch;
  if (!keysUnique(shown) || !keysUnique(now)) return {true, {}};
  std::unordered_map<std::string_view, std::size_t> shownAt, nowAt;
  for (std::size_t i = 0; i < shown.size(); ++i) shownAt.emplace(shown[i].key, i);
  for (std::size_t i = 0; i < now.size(); ++i) nowAt.emplace(now[i].key, i);

  // Days kept on both sides must keep their order: the page then never moves a section.
  std::size_t lastShown = 0;
  bool first = true;
  for (const auto& section : now) {
    auto it = shownAt.find(section.key);
    if (it == shownAt.end()) continue;
    // If the page shows A, B, C and the feed is now C, A, then A's position 0 comes after C's 2,
    // and the whole feed is sent.
    if (!first && it->second <= lastShown) return {true, {}};
    lastShown = it->second;
    first = false;
  }

  auto add = [&](FeedStep step) {
    patch.steps.push_back(std::move(step));
    // Exactly maxSteps steps still fit; the next one makes the patch whole.
    return patch.steps.size() <= maxSteps;
  };
  for (const auto& s : shown)
    if (!nowAt.count(s.key) && !add({FeedStep::Kind::remove, s.key, 0, std::nullopt, 0})) return {true, {}};

  // The section before the current one. It is already on the page when an insert names it, because
  // the steps are applied in feed order.
  std::optional<std::string> previous;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const CurrentSection& section = now[i];
    auto it = shownAt.find(section.key);
    bool fits = true;
    if (it == shownAt.end()) {
      fits = add({FeedStep::Kind::insert, section.key, i, previous, 0});
    } else {
      const SectionPrint& page = shown[it->second];
      // The page's rows may be the first rows of the section: a day that the last page cut.
      std::uint64_t rows = kNoRows;
      std::optional<std::size_t> prefix =
          page.rows == keep(rows, kRowsLength) ? std::optional<std::size_t>(0) : std::nullopt;
      // Finds how many leading rows the page already has, the longest match winning. If it shows
      // the first three of five rows, prefix becomes 3 and an append starts at row 3.
      for (std::size_t r = 0; r < section.rows.size(); ++r) {
        rows = addPrint(rows, section.rows[r]);
        if (page.rows == keep(rows, kRowsLength)) prefix = r + 1;
      }
      const bool sameHeading = page.heading == keep(section.heading, kHeadingLength);
      // The rows match completely, so at most the heading differs; two empty sections also end
      // here.
      if (prefix == section.rows.size()) {
        if (!sameHeading) fits = add({FeedStep::Kind::heading, section.key, i, std::nullopt, 0});
      } else if (prefix && *prefix > 0) {
        fits = add({FeedStep::Kind::append, section.key, i, std::nullopt, *prefix});
      } else {
        // Reached when no leading run of rows matches, as after an edit or a new row on top, or
        // when the page had no rows and now there are some.
        fits = add({FeedStep::Kind::replace, section.key, i, std::nullopt, 0});
      }
    }
    if (!fits) return {true, {}};
    previous = section.key;
  }
  return patch;
}

}  // namespace brellow::web
