/*
 * Exercises the currency list, its search and its detail sheet through in-process requests over
 * three prepared currencies. Each test sends requests and looks for text in the returned markup.
 * Where a request should have changed data, stored() reads the currency back through a new
 * context, so the check sees what was written and not objects already in memory.
 */
#include "screens/currencies_screen.h"

#include <gtest/gtest.h>

#include "records/queries.h"
#include "screens/web_app.h"
#include "support/pinned_clock.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

using test::has;

// The web app in-process over USD (main), EUR (selected, custom rate 0.5) and CAD (not selected).
class CurrenciesScreenTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};

  void SetUp() override {
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    make.addCurrency("USD", 1, true);
    // Automatic updates are off, which is what lets the rate tests type a rate for EUR.
    make.addCurrency("EUR", 0.5)->setIsAutomaticUpdates(false);
    make.addCurrency("CAD", 1.25)->setIsSelected(false);
    ctx.save();
    start(*store, prefStore, "/currencies");
  }

  // What the store holds now, through a context of its own.
  std::unique_ptr<Context> fresh;
  // Every call replaces the context that owns the returned record, so a reference from an earlier
  // call must not be used afterwards. The code has to exist, as the result is dereferenced
  // unchecked.
  Currency& stored(const std::string& code) {
    fresh = store->newContext();
    return *fetchCurrency(*fresh, code);
  }
};

TEST_F(CurrenciesScreenTest, ListShowsSelectedByCodeWithMainAndPickerSearchesOthers) {
  const std::string body = handle("GET", "/currencies").body;
  const auto eur = body.find("EUR"), usd = body.find("USD");
  ASSERT_NE(eur, std::string::npos);
  ASSERT_NE(usd, std::string::npos);
  // Selected currencies are sorted by code, so EUR precedes USD although USD is the main one.
  EXPECT_LT(eur, usd);
  EXPECT_TRUE(has(body, "US Dollar</span>\n            <span class=\"record-value\">Main</span>"));
  EXPECT_FALSE(has(body, "CAD"));
  EXPECT_TRUE(
      has(body, "When adding a new transaction, tap on the amount to quickly switch between selected currencies."));

  // Part of a name in lower case is enough to find Canadian Dollar.
  EXPECT_TRUE(has(handle("GET", "/currencies/search", {{"q", "canad"}}).body, "CAD"));
  const std::string none = handle("GET", "/currencies/search", {{"q", "<b>zz"}}).body;
  EXPECT_FALSE(has(none, "CAD"));
  EXPECT_TRUE(has(none, "No currencies found"));
}

TEST_F(CurrenciesScreenTest, PostsAddRemoveAndSetMain) {
  EXPECT_TRUE(has(handle("POST", "/currencies/add", {{"code", "CAD"}}).body, "Canadian Dollar"));
  EXPECT_TRUE(stored("CAD").isSelected());
  // The surrounding angle brackets limit the match to an element whose whole text is the code.
  EXPECT_FALSE(has(handle("POST", "/currencies/remove", {{"code", "EUR"}}).body, ">EUR<"));
  EXPECT_FALSE(stored("EUR").isSelected());

  // Making CAD the main currency must also take the mark from USD, so that two are never current
  // together.
  const std::string detail = handle("POST", "/currencies/main", {{"code", "CAD"}}).body;
  EXPECT_TRUE(has(detail, "This is your main currency."));
  EXPECT_TRUE(stored("CAD").isCurrent());
  EXPECT_FALSE(stored("USD").isCurrent());
}

// The cases run in order on the same record: a refused value must leave the rate of the last
// accepted one, so 2.5 stays through four refusals until 0.92 replaces it.
TEST_F(CurrenciesScreenTest, CustomRateAcceptsPositiveNumbersOnly) {
  struct Case {
    std::string typed;
    double rate;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{"2.5", 2.5, false},
                                         {"0", 2.5, true},
                                         {"-1", 2.5, true},
                                         {"abc", 2.5, true},
                                         {"", 2.5, true},
                                         {"0.92", 0.92, false}}) {
    WebResponse r = handle("POST", "/currencies/rate", {{"code", "EUR"}, {"rate", c.typed}});
    EXPECT_EQ(r.status, c.refused ? 400 : 200) << c.typed;
    if (c.refused) {
      EXPECT_TRUE(has(r.body, "A rate is a number above 0")) << c.typed;
    }
    EXPECT_DOUBLE_EQ(stored("EUR").rate(), c.rate) << c.typed;
  }
  // A currency that follows the service takes no typed rate.
  EXPECT_EQ(handle("POST", "/currencies/rate", {{"code", "USD"}, {"rate", "3"}}).status, 400);
  EXPECT_DOUBLE_EQ(stored("USD").rate(), 1);
}

// The sample amount changes from CA$1,234.56 to $1,234.56. The second is contained in the first,
// so the later check includes the bracket before the dollar sign.
TEST_F(CurrenciesScreenTest, ShortSymbolChangesThePreviewAndUnknownCodesAreRefused) {
  handle("POST", "/currencies/add", {{"code", "CAD"}});
  EXPECT_TRUE(has(handle("GET", "/currencies/sheet", {{"code", "CAD"}}).body, "CA$1,234.56"));
  const std::string on = handle("POST", "/currencies/short", {{"code", "CAD"}, {"on", "true"}}).body;
  EXPECT_TRUE(has(on, ">$1,234.56<"));
  EXPECT_TRUE(stored("CAD").isShortSymbol());
  // An unknown code gets 400 both when read and when posted.
  EXPECT_EQ(handle("GET", "/currencies/sheet", {{"code", "<XYZ>"}}).status, 400);
  EXPECT_EQ(handle("POST", "/currencies/remove", {{"code", "XYZ"}}).status, 400);
}

}  // namespace
}  // namespace brellow::web
