/*
 * Checks the fingerprints that decide whether a row is drawn again. A row is turned into named
 * values, print() reduces these to one number, and the tests compare numbers that must differ or
 * agree. A missed difference would leave an outdated row on the page.
 */
#include "screens/entry_rows.h"

#include <gtest/gtest.h>

#include <functional>

namespace brellow::web {
namespace {

// A page keeps a row it already shows when the row's fingerprint is unchanged: every value the
// row's template shows must change the fingerprint.
TEST(EntryRowsTest, ARowPrintsDifferentlyWhenAnyShownValueDiffers) {
  EntryRow tea;
  tea.id = *Uuid::parse("5F1C8A0E-2D3B-4C6A-9E7F-1A2B3C4D5E6F");
  tea.icon = "☕";
  tea.label = "Tea";
  tea.number = 3.5;
  const std::uint64_t print = printedRowData(tea, true).print();
  // Equal input must print equally, or unchanged rows would be redrawn each time.
  EXPECT_EQ(printedRowData(tea, true).print(), print);

  // Each case changes one thing in a copy of the baseline row. An empty second line has to differ
  // from none, as sublabel distinguishes the two.
  struct Case {
    const char* what;
    std::function<void(EntryRow&)> change;
    // True as in the baseline. The last case leaves the row alone and changes only this flag.
    bool displayCoins = true;
  } cases[] = {
      {"another transaction", [](EntryRow& r) { r.id = *Uuid::parse("6F1C8A0E-2D3B-4C6A-9E7F-1A2B3C4D5E6F"); }},
      {"icon", [](EntryRow& r) { r.icon = "🍵"; }},
      {"label", [](EntryRow& r) { r.label = "Tee"; }},
      {"an empty second line", [](EntryRow& r) { r.sublabel = ""; }},
      {"a second line", [](EntryRow& r) { r.sublabel = "in 2 days"; }},
      {"transfer", [](EntryRow& r) { r.isTransfer = true; }},
      {"repeating", [](EntryRow& r) { r.isRecurring = true; }},
      {"money in", [](EntryRow& r) { r.isPositive = true; }},
      {"amount", [](EntryRow& r) { r.number = 3.51; }},
      {"currency", [](EntryRow& r) { r.currencyCode = "EUR"; }},
      {"coins hidden", [](EntryRow&) {}, false},
  };
  for (const auto& c : cases) {
    EntryRow changed = tea;
    c.change(changed);
    EXPECT_NE(printedRowData(changed, c.displayCoins).print(), print) << c.what;
  }
}

// The name, the kind and the value all have to enter the fingerprint, as does the boundary between
// a name and its value.
TEST(EntryRowsTest, PrintedValuesCountTheirNamesAndKinds) {
  auto printOf = [](const std::function<void(PrintedData&)>& fill) {
    PrintedData d;
    fill(d);
    return d.print();
  };
  const auto textTrue = printOf([](PrintedData& d) { d.set("shown", std::string("true")); });
  const auto flagTrue = printOf([](PrintedData& d) { d.set("shown", true); });
  const auto ab = printOf([](PrintedData& d) {
    d.set("a", std::string("1"));
    d.set("b", std::string("2"));
  });
  const auto ba = printOf([](PrintedData& d) {
    d.set("a", std::string("2"));
    d.set("b", std::string("1"));
  });
  // The text "true" and the flag true would look alike if only their characters counted.
  EXPECT_NE(textTrue, flagTrue);
  // The last pair, "ab" with an empty value and "a" with "b", joins to the same letters, so plain
  // concatenation would confuse them.
  EXPECT_NE(ab, ba);
  EXPECT_NE(printOf([](PrintedData& d) { d.set("ab", std::string("")); }),
            printOf([](PrintedData& d) { d.set("a", std::string("b")); }));
}

}  // namespace
}  // namespace brellow::web
