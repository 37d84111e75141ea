/*
 * Checks the choice of currencies, the main one, their rates, the picker's search and the display
 * text. buildCurrencies makes lists of plain items from the records; addCurrency and
 * removeCurrency then change those lists and the stored records together, while the other edits go
 * to the records. To prove a save, tests read through a new context, as ctx would show unsaved
 * edits too. The store is seeded with USD as the main and only selected currency.
 */
#include "currencies/currency_management.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/calendar.h"
#include "platform/locale.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "support/fake_http_server.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> codes(const std::vector<Currency*>& currencies) {
  std::vector<std::string> out;
  for (auto* c : currencies) out.push_back(c->code());
  return out;
}

std::vector<std::string> codes(const std::vector<CurrencyItem>& currencies) {
  std::vector<std::string> out;
  for (const auto& c : currencies) out.push_back(c.code);
  return out;
}

class CurrencyManagementTest : public ::testing::Test, public test::StoreSetup {
 protected:
  CurrencyManagementTest() { SampleData::seed(*store, "USD"); }

  Currency* byCode(const std::string& code) {
    // Calling front() on an empty result is undefined, so ask only for codes that the seeding
    // creates.
    return ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs(code), {}, {}}).front();
  }
  // The stored flags, read on a fresh context.
  std::vector<std::string> storedSelected() {
    // Codes are copied out as strings, because this context ends with the function.
    auto fresh = store->newContext();
    return codes(fetchSelectedCurrencies(*fresh));
  }
  std::vector<std::string> storedMain() {
    auto fresh = store->newContext();
    // Fetches each flagged currency and not just the first, so a second main left behind shows up.
    return codes(fresh->fetch(FetchDescriptor<Currency>{CurrencyWhere::isCurrent(), {CurrencySort::code()}, {}}));
  }

  // Members are set up before the constructor body runs, so the clock is already pinned when the
  // seeding starts.
  test::PinnedClock clock{*localDate(2026, 6, 1, 12)};
};

TEST_F(CurrencyManagementTest, BuildsMainSelectedAndOthersByCode) {
  byCode("EUR")->setIsSelected(true);
  byCode("AUD")->setIsSelected(true);
  ctx.save();
  auto state = buildCurrencies(ctx, prefs);
  ASSERT_TRUE(state.currency.has_value());
  EXPECT_EQ(state.currency->code, "USD");
  EXPECT_TRUE(state.currency->isCurrent);
  // The main currency is listed among the selected ones as well. The 156 others leave out these
  // three.
  EXPECT_EQ(codes(state.selected), (std::vector<std::string>{"AUD", "EUR", "USD"}));
  EXPECT_EQ(state.others.size(), 156u);
  EXPECT_TRUE(std::is_sorted(state.others.begin(), state.others.end(),
                             [](const auto& a, const auto& b) { return a.code < b.code; }));
}

TEST_F(CurrencyManagementTest, RatesTimestampIsRelativeToNow) {
  // Never updated: no time in 1970 is shown for it.
  EXPECT_EQ(buildCurrencies(ctx, prefs).ratesTimestamp, "Never");
  prefs.setLastRatesUpdate(secondsOf(clock.now() - 2h));
  EXPECT_EQ(buildCurrencies(ctx, prefs).ratesTimestamp, "2 hours ago");
}

TEST_F(CurrencyManagementTest, AddAppendsUntilTheNextLoadSortsIt) {
  byCode("GBP")->setIsSelected(true);
  ctx.save();
  auto state = buildCurrencies(ctx, prefs);
  Currency* eur = byCode("EUR");
  ASSERT_TRUE(addCurrency(state, ctx, eur->code()));
  // EUR goes to the end of the list in hand, while the record is saved at once; the next build
  // sorts by code and puts it first.
  EXPECT_EQ(codes(state.selected), (std::vector<std::string>{"GBP", "USD", "EUR"}));
  const auto others = codes(state.others);
  EXPECT_EQ(std::count(others.begin(), others.end(), "EUR"), 0);
  EXPECT_TRUE(state.selected.back().isSelected);
  EXPECT_EQ(storedSelected(), (std::vector<std::string>{"EUR", "GBP", "USD"}));
  EXPECT_EQ(codes(buildCurrencies(ctx, prefs).selected), (std::vector<std::string>{"EUR", "GBP", "USD"}));

  // Already selected: not in others, so nothing happens.
  auto before = state;
  EXPECT_FALSE(addCurrency(state, ctx, eur->code()));
  EXPECT_EQ(state, before);
}

TEST_F(CurrencyManagementTest, RemoveNeverEmptiesTheSelection) {
  auto state = buildCurrencies(ctx, prefs);
  Currency* usd = byCode("USD");
  // USD is the only selected currency, so removing it is refused. Being the main one does not
  // protect it: once EUR is added, the same call succeeds.
  EXPECT_FALSE(removeCurrency(state, ctx, usd->code()));
  EXPECT_EQ(codes(state.selected), std::vector<std::string>{"USD"});
  EXPECT_TRUE(usd->isSelected());

  ASSERT_TRUE(addCurrency(state, ctx, "EUR"));
  EXPECT_FALSE(removeCurrency(state, ctx, "JPY"));  // not selected
  ASSERT_TRUE(removeCurrency(state, ctx, usd->code()));
  EXPECT_EQ(codes(state.selected), std::vector<std::string>{"EUR"});
  // Put at the end of the others, out of code order until the list is built again.
  EXPECT_EQ(state.others.back().code, "USD");
  EXPECT_FALSE(state.others.back().isSelected);
  EXPECT_EQ(storedSelected(), std::vector<std::string>{"EUR"});
  EXPECT_FALSE(removeCurrency(state, ctx, "EUR"));
}

TEST_F(CurrencyManagementTest, SetAsMainLeavesExactlyOneSelectedMain) {
  // Two mains, as a sync can leave them.
  for (const char* code : {"EUR", "GBP"}) {
    byCode(code)->setIsSelected(true);
    byCode(code)->setIsCurrent(true);
  }
  ctx.save();
  // The seeded USD is flagged as well, so the call has to clear both other flags, not swap a
  // single one.
  setAsMainCurrency(ctx, *byCode("USD"));
  EXPECT_EQ(storedMain(), std::vector<std::string>{"USD"});
  EXPECT_EQ(buildCurrencies(ctx, prefs).currency->code, "USD");
}

TEST_F(CurrencyManagementTest, SetAsMainClearsAnUnselectedMainToo) {
  // The main currency may be deselected; it must not stay main beside the new one.
  byCode("EUR")->setIsSelected(true);
  byCode("USD")->setIsSelected(false);
  ctx.save();
  // Looking for the old main among the selected currencies would miss USD here and leave two
  // mains.
  setAsMainCurrency(ctx, *byCode("EUR"));
  EXPECT_EQ(storedMain(), std::vector<std::string>{"EUR"});
}

TEST_F(CurrencyManagementTest, DetailSwitchesAndCustomRateAreSaved) {
  Currency& eur = *byCode("EUR");
  setShortSymbol(ctx, eur, true);
  ASSERT_TRUE(setCustomRate(ctx, eur, 0.92));
  // Zero, negative, not-a-number and infinite rates are refused, and the 0.92 read back below
  // shows that they left the stored rate alone.
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(setCustomRate(ctx, eur, bad)) << bad;

  auto fresh = store->newContext();
  auto stored = fresh->fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("EUR"), {}, {}}).front();
  EXPECT_TRUE(stored->isShortSymbol());
  EXPECT_EQ(stored->rate(), 0.92);
  EXPECT_FALSE(canChangeAutomaticUpdates(*byCode("USD")));
  EXPECT_TRUE(canChangeAutomaticUpdates(eur));
}

TEST_F(CurrencyManagementTest, SwitchingAutomaticUpdatesOnFetchesTheRate) {
  test::FakeHttpServer server(test::FakeHttpServer::always(R"({"rates":{"EUR":0.9}})"));
  CurrencyRatesManager rates(RatesService{server.baseUrl(), Secret("abc"), HttpOptions{200ms, 400ms}});
  Currency& eur = *byCode("EUR");
  setAutomaticUpdates(ctx, eur, false, rates);
  ASSERT_TRUE(setCustomRate(ctx, eur, 2.0));
  // Switching off and setting a rate by hand send no request.
  EXPECT_TRUE(server.targets().empty());

  setAutomaticUpdates(ctx, eur, true, rates);
  // The request is made within the call, which saves the answer before it returns: 0.9 has
  // replaced the custom 2.0.
  EXPECT_EQ(server.targets().size(), 1u);
  auto fresh = store->newContext();
  auto stored = fresh->fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs("EUR"), {}, {}}).front();
  EXPECT_TRUE(stored->isAutomaticUpdates());
  EXPECT_EQ(stored->rate(), 0.9);
}

TEST_F(CurrencyManagementTest, PickerFilterMatchesCodeOrNameIgnoringCase) {
  auto others = buildCurrencies(ctx, prefs).others;
  EXPECT_EQ(filterCurrencies(others, ""), others);

  auto dollars = filterCurrencies(others, "dol");
  auto found = codes(dollars);
  for (const char* code : {"AUD", "CAD", "NZD", "HKD"})
    EXPECT_NE(std::find(found.begin(), found.end(), code), found.end()) << code;
  // Together with the count below this proves an exact match: each hit is a dollar, and no dollar
  // is missing.
  for (const auto& c : dollars) EXPECT_TRUE(containsIgnoringCase(currencyDisplayName(c.code), "dollar")) << c.code;
  // Every currency called a dollar is found (USD is selected, so it is not among the others).
  auto named = std::count_if(others.begin(), others.end(),
                             [](const auto& c) { return containsIgnoringCase(currencyDisplayName(c.code), "dollar"); });
  EXPECT_EQ(static_cast<long>(dollars.size()), named);
  EXPECT_TRUE(
      std::is_sorted(dollars.begin(), dollars.end(), [](const auto& a, const auto& b) { return a.code < b.code; }));

  EXPECT_EQ(codes(filterCurrencies(others, "EUR")), codes(filterCurrencies(others, "eur")));
  EXPECT_EQ(codes(filterCurrencies(others, "swiss")), std::vector<std::string>{"CHF"});
  EXPECT_TRUE(filterCurrencies(others, "zzzz").empty());

  std::vector<CurrencyItem> all = others;
  // USD is selected and so not in others; it is added by hand for the mixed-case search.
  all.push_back(currencyItem(*byCode("USD")));
  auto us = codes(filterCurrencies(all, "uS"));
  EXPECT_NE(std::find(us.begin(), us.end(), "USD"), us.end());
}

TEST(CurrencyTextTest, DisplayNamesInTheLocale) {
  struct Case {
    const char* locale;
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {"en_US", "EUR", "Euro"},
      {"en_US", "USD", "US Dollar"},
      {"uk_UA", "EUR", "Євро"},  // the language writes it lower case
      {"en_US", "QQQ", "QQQ"},   // no name: the code
  };
  for (const auto& c : cases) {
    // The scope needs a name to hold the locale until the end of the loop body; a temporary would
    // end at once.
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(currencyDisplayName(c.code), c.name) << c.locale << " " << c.code;
  }
}

TEST(CurrencyTextTest, PreviewUsesTheSymbolChoiceAndTheCurrencyDigits) {
  struct Case {
    const char* locale;
    const char* code;
    bool shortSymbol;
    const char* text;
  };
  // The amount shown is 1234.56. Yen have no decimals, so it rounds to 1,235. In French the dollar
  // reads $US unless the short symbol is chosen, and the escapes are no-break spaces, which
  // ordinary spaces would not match.
  const Case cases[] = {
      {"en_US", "USD", false, "$1,234.56"},
      {"fr_FR", "USD", false, "1\u202F234,56\u00A0$US"},
      {"fr_FR", "USD", true, "1\u202F234,56\u00A0$"},
      {"en_US", "JPY", false, "¥1,235"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    CurrencyItem currency{.code = c.code, .isShortSymbol = c.shortSymbol};
    EXPECT_EQ(currencyPreviewText(currency), c.text) << c.locale << " " << c.code;
  }
}

}  // namespace
}  // namespace brellow
