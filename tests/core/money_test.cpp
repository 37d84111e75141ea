/*
 * Checks the arithmetic and text of money: conversion between currencies, the sign of a
 * transaction, totals over a list, and writing and reading amounts in a locale. Most tests build
 * loose records with the small helpers and need no store; the MoneyStore tests open a real one,
 * because the main currency is looked up through a context. Text tests set the locale for each
 * case with a LocaleScope, which must be in place before the amount is formatted or parsed.
 */
#include "core/money.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "platform/number_format.h"
#include "records/container.h"

namespace brellow {
namespace {

// Records are held by shared pointer while links between them take raw pointers, so the tests keep
// each one in a named variable for as long as it is used.
std::shared_ptr<Currency> currency(const std::string& code, double rate, bool isShortSymbol = false) {
  auto c = Currency::create();
  c->setCode(code);
  c->setRate(rate);
  c->setIsShortSymbol(isShortSymbol);
  return c;
}

std::shared_ptr<Category> category(const std::string& type) {
  auto c = Category::create();
  c->setType(type);
  return c;
}

// With the defaults this is an uncategorised entry without a currency, which counts as spending.
std::shared_ptr<Entry> entry(double amount, Currency* in = nullptr, Category* of = nullptr) {
  auto e = Entry::create();
  e->setAmount(amount);
  e->setCurrency(in);
  e->setCategory(of);
  return e;
}

// An amount is divided by the source's rate to reach dollars, then multiplied by the target's: 10
// / 0.9 × 0.8 is about 8.89. With either side missing it comes back unchanged.
TEST(MoneyConvert, ThroughTheDollarRates) {
  auto eur = currency("EUR", 0.9);
  auto gbp = currency("GBP", 0.8);
  // Two records for the same code but with different rates. Conversion compares the code, so the
  // amount must not move.
  auto otherEur = currency("EUR", 0.5);
  const struct {
    const char* name;
    const Currency* from;
    const Currency* to;
    double expected;
  } cases[] = {
      {"two rates", eur.get(), gbp.get(), 10 / 0.9 * 0.8},
      {"back again", gbp.get(), eur.get(), 10 / 0.8 * 0.9},
      {"missing from", nullptr, gbp.get(), 10},
      {"missing to", eur.get(), nullptr, 10},
      {"both missing", nullptr, nullptr, 10},
      {"same code, other rate", eur.get(), otherEur.get(), 10},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(convert(10, c.from, c.to), c.expected) << c.name;
  // The order of operations is fixed, so totals agree to the last bit with other readers.
  EXPECT_EQ(convert(10, eur.get(), gbp.get()), 10 / 0.9 * 0.8);
  EXPECT_NEAR(convert(10, eur.get(), gbp.get()), 8.888888888888, 1e-9);
}

// The sign and isExpenseLike answer different questions. A source leg and a category of another
// type are both negative, yet neither counts as an expense.
TEST(MoneySign, EveryKindOfEntry) {
  auto income = category("income");
  auto expense = category("expense");
  auto other = category("savings");
  auto plain = entry(25);
  auto withIncome = entry(25, nullptr, income.get());
  auto withExpense = entry(25, nullptr, expense.get());
  auto withOther = entry(25, nullptr, other.get());
  auto source = entry(25);
  auto destination = entry(25);
  destination->setEntry(source.get());  // makes `source` the other leg's inverse
  // The link is set on one side only; the source leg is recognised by the inverse that follows
  // from it.
  ASSERT_EQ(source->inverseEntry(), destination.get());

  const struct {
    const char* name;
    const Entry* entry;
    double signedValue;
    bool expenseLike;
  } cases[] = {
      {"income category", withIncome.get(), 25, false},     {"expense category", withExpense.get(), -25, true},
      {"other category type", withOther.get(), -25, false}, {"uncategorised", plain.get(), -25, true},
      {"destination leg", destination.get(), 25, false},    {"source leg", source.get(), -25, false},
  };
  for (const auto& c : cases) {
    // Without a target currency the amount is not converted, so only the sign is under test.
    EXPECT_EQ(signedAmount(*c.entry, nullptr), c.signedValue) << c.name;
    EXPECT_EQ(isExpenseLike(*c.entry), c.expenseLike) << c.name;
  }
}

// As a plain source leg this entry would be −5. Its income category is looked at first and makes
// it +5.
TEST(MoneySign, CategoryWinsOverTransferLinks) {
  auto income = category("income");
  auto source = entry(5, nullptr, income.get());
  auto destination = entry(5);
  destination->setEntry(source.get());
  EXPECT_EQ(signedAmount(*source, nullptr), 5);
  EXPECT_FALSE(isExpenseLike(*source));
}

// In dollars rent is 40 / 0.5 = 80, so gross is 183 and net is 100 − 80 − 3 = 17; the
// uncategorised coffee is subtracted like an expense.
TEST(MoneyTotals, ConvertedSignedAndInListOrder) {
  auto usd = currency("USD", 1);
  auto eur = currency("EUR", 0.5);
  auto income = category("income");
  auto expense = category("expense");
  auto salary = entry(100, usd.get(), income.get());
  auto rent = entry(40, eur.get(), expense.get());
  auto coffee = entry(3, usd.get());
  const std::vector<Entry*> list{salary.get(), rent.get(), coffee.get()};

  EXPECT_DOUBLE_EQ(amountIn(*rent, usd.get()), 80);
  EXPECT_DOUBLE_EQ(signedAmount(*rent, usd.get()), -80);
  EXPECT_DOUBLE_EQ(grossTotal(list, usd.get()), 100 + 80 + 3);
  EXPECT_DOUBLE_EQ(netTotal(list, usd.get()), 100 - 80 - 3);
  // Into euros the dollar amounts are halved and rent stays at 40: 91.5 in all.
  EXPECT_DOUBLE_EQ(grossTotal(list, eur.get()), 50 + 40 + 1.5);
  // Without a target nothing is converted: raw amounts as stored.
  EXPECT_DOUBLE_EQ(grossTotal(list, nullptr), 143);
  EXPECT_DOUBLE_EQ(netTotal(list, nullptr), 57);
  EXPECT_EQ(grossTotal({}, usd.get()), 0);
  EXPECT_EQ(netTotal({}, usd.get()), 0);
}

// Gives each test a database of its own in a temporary directory. The name holds the run's seed
// and the test's name, so tests of one run do not share files.
class MoneyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("brellow-money-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name, since old records would
    // change the results.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    store_ = openStore(dir_ / "s.sqlite");
  }
  void TearDown() override {
    // The store is closed before its files are deleted; the other order would remove a database
    // still in use.
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  Context& ctx() { return store_->mainContext(); }

  std::filesystem::path dir_;
  std::unique_ptr<Container> store_;
};

TEST_F(MoneyStore, MainCurrencyIsTheOneMarkedCurrent) {
  auto eur = currency("EUR", 0.9);
  auto gbp = currency("GBP", 0.8);
  gbp->setIsCurrent(true);
  ctx().insert(eur);
  ctx().insert(gbp);
  EXPECT_EQ(mainCurrency(ctx()), gbp.get());
  // Clearing the mark leaves no main currency. The lookup then gives null and does not fall back
  // to another record.
  gbp->setIsCurrent(false);
  EXPECT_EQ(mainCurrency(ctx()), nullptr);
}

// Euros and yen are added as bare numbers, 10 + 1500 = 1510, and the sum is then written with a
// dollar sign. Callers without a main currency get a figure, not a converted value.
TEST_F(MoneyStore, WithoutAMainCurrencyTotalsAreRawAndShownInDollars) {
  auto eur = currency("EUR", 0.9);
  auto jpy = currency("JPY", 150);
  ctx().insert(eur);
  ctx().insert(jpy);
  auto a = entry(10, eur.get());
  auto b = entry(1500, jpy.get());
  const std::vector<Entry*> list{a.get(), b.get()};
  Currency* main = mainCurrency(ctx());
  ASSERT_EQ(main, nullptr);
  EXPECT_EQ(grossTotal(list, main), 1510);
  // Both entries lack a category, so the net total subtracts each of them.
  EXPECT_EQ(netTotal(list, main), -1510);
  EXPECT_EQ(moneyText(grossTotal(list, main), main, true), "$1,510.00");
}

TEST(MoneyText, InTheCurrentLocale) {
  const struct {
    const char* locale;
    double value;
    const char* code;
    bool isShortSymbol;
    bool displayCoins;
    const char* text;
  } cases[] = {
      {"en_US", 1234.56, "USD", false, true, "$1,234.56"},
      {"en_US", 1234.56, "USD", false, false, "$1,235"},
      {"en_US", -1234.56, "USD", false, true, "-$1,234.56"},
      {"en_US", 0.005, "USD", false, true, "$0.00"},  // half-even at the last digit shown
      {"en_US", 1234.56, "EUR", false, true, "€1,234.56"},
      {"en_US", 1234.56, "JPY", false, true, "¥1,234.56"},  // the digits asked for, not the currency's own
      {"fr_FR", 1234.56, "USD", false, true, "1\u202f234,56\u00a0$US"},
      {"fr_FR", 1234.56, "USD", true, true, "1\u202f234,56\u00a0$"},
      {"fr_FR", 1234.56, "USD", false, false, "1\u202f235\u00a0$US"},
      {"fr_FR", -1234.56, "EUR", false, true, "-1\u202f234,56\u00a0€"},
      {"de_DE", 1234.56, "EUR", false, true, "1.234,56\u00a0€"},
      {"de_DE", 1234.56, "EUR", true, false, "1.235\u00a0€"},
      {"de_DE", -1234.56, "USD", false, true, "-1.234,56\u00a0$"},
      {"de_DE", -1234.56, "USD", true, false, "-1.235\u00a0$"},
      {"en_AU", 1234.56, "USD", false, true, "USD\u00a01,234.56"},
      {"en_AU", 1234.56, "USD", true, true, "$1,234.56"},
      {"en_CA", 1234.56, "USD", false, true, "US$1,234.56"},
      {"en_CA", 1234.56, "CAD", false, true, "$1,234.56"},
      {"sv_SE", -5, "SEK", false, false, "\u22125\u00a0kr"},  // the locale's own minus sign
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(moneyText(c.value, c.code, c.isShortSymbol, c.displayCoins), c.text)
        << c.locale << " " << c.value << " " << c.code << " short=" << c.isShortSymbol << " coins=" << c.displayCoins;
  }
}

TEST(MoneyText, OfACurrencyRecord) {
  auto eur = currency("EUR", 0.9, true);
  LocaleScope scope("fr_FR", "UTC");
  EXPECT_EQ(moneyText(12, eur.get(), false), "12\u00a0€");
  // No record means dollars with the long symbol, "$US" in French.
  EXPECT_EQ(moneyText(12, nullptr, false), "12\u00a0$US");
}

// The digits are text still being typed, so they are kept as they are, "12.5" and not "12.50";
// only the symbol and its place come from the locale.
TEST(MoneyEntryText, TypedDigitsInTheLocalesLayout) {
  auto eur = currency("EUR", 0.9);
  auto usdShort = currency("USD", 1, true);
  const struct {
    const char* locale;
    const char* typed;
    const Currency* currency;
    const char* text;
  } cases[] = {
      {"en_US", "12.5", nullptr, "$12.5"},
      {"en_US", "12345", nullptr, "$12345"},  // no grouping while typing
      {"en_US", "0", eur.get(), "€0"},
      {"de_DE", "12,5", eur.get(), "12,5\u00a0€"},
      {"fr_FR", "7", nullptr, "7\u00a0$US"},
      {"fr_FR", "7", usdShort.get(), "7\u00a0$"},
      {"ar_EG", "12.5", eur.get(), "\u200f12.5\u00a0€"},  // a locale with its own digits
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(amountEntryText(c.typed, c.currency), c.text) << c.locale << " " << c.typed;
  }
}

// Symbols and group marks are dropped and the locale's decimal mark is kept, so "12,5" is 12.5 in
// French but 125 in US English, where the comma only groups. Text that still makes no number, such
// as "--5" or "1.2.3", gives 0, so a caller cannot tell it from a typed zero.
TEST(MoneyParse, LocaleTextWithFallbacks) {
  const struct {
    const char* locale;
    const char* text;
    double value;
  } cases[] = {
      {"fr_FR", "1 234,56", 1234.56},
      {"fr_FR", "1\u202f234,56\u00a0€", 1234.56},
      {"fr_FR", "12,5", 12.5},
      {"de_DE", "12,5", 12.5},
      {"de_DE", "1.234,56", 1234.56},
      {"de_DE", "1.5", 15},  // "." groups in German; a misplaced group mark is dropped
      {"en_US", "$1,234.56", 1234.56},
      {"en_US", "-5", -5},
      {"en_US", "-$1,234.56", -1234.56},
      {"en_US", "12,5", 125},
      {"en_US", "no digits here", 0},
      {"en_US", "", 0},
      {"en_US", "--5", 0},
      {"en_US", "1.2.3", 0},
      {"en_US", "€ 7", 7},
      {"uk_UA", "1 000,5", 1000.5},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_DOUBLE_EQ(parseAmount(c.text), c.value) << c.locale << " [" << c.text << "]";
  }
}

TEST(MoneyParse, ReadsBackTheNumbersTheLocaleWrites) {
  for (const char* locale : {"en_US", "fr_FR", "de_DE", "de_CH", "sv_SE", "uk_UA", "hi_IN"}) {
    LocaleScope scope(locale, "UTC");
    // Positive values: the filter keeps only the ASCII minus, and some of these locales write another.
    for (double value : {0.5, 12.0, 1234.56, 1234567.89}) {
      // Between zero and two decimals are written, so 12 has no decimal mark to read back while
      // 0.5 has one. The largest value brings in several group marks, which in Hindi do not fall
      // every three digits.
      EXPECT_DOUBLE_EQ(parseAmount(formatDecimal(value, 0, 2)), value) << locale << " " << value;
    }
  }
}

}  // namespace
}  // namespace brellow
