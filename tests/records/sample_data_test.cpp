/*
 * Checks the records that a new store is seeded with and how the given currency code steers them.
 * The seeding tests write through the container and read back through a new context, so they see
 * what was saved. Expected counts are 159 currencies, 22 categories and two accounts.
 */
#include "records/sample_data.h"

#include <gtest/gtest.h>

#include "records/container.h"
#include "records/queries.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

// The folder is declared before the store because the store's file lives in it; members are
// destroyed in reverse, so the store closes first.
class SampleDataTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<Container> store = openStore(dir / "store.sqlite");

  std::unique_ptr<Context> fresh() { return store->newContext(); }
};

TEST_F(SampleDataTest, SeedsTheLocalCurrencyAsTheOnlySelectedAndMainOne) {
  SampleData::seed(*store, "EUR");
  auto ctx = fresh();
  auto currencies = ctx->fetch<Currency>({std::nullopt, {CurrencySort::code()}, {}});
  ASSERT_EQ(currencies.size(), 159u);
  std::vector<std::string> marked;
  for (auto* c : currencies) {
    EXPECT_EQ(c->rate(), 1.0);
    EXPECT_FALSE(c->isShortSymbol());
    EXPECT_TRUE(c->isAutomaticUpdates());
    // The two flags must agree on each currency, so the single code collected in marked is also
    // the single selected one.
    EXPECT_EQ(c->isSelected(), c->isCurrent());
    if (c->isCurrent()) marked.push_back(c->code());
  }
  EXPECT_EQ(marked, std::vector<std::string>{"EUR"});

  auto accounts = fetchAllAccounts(*ctx);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0]->name(), "Bank Account");
  EXPECT_EQ(accounts[0]->icon(), "\U0001F4B3");
  EXPECT_EQ(accounts[1]->name(), "Cash");
  EXPECT_EQ(accounts[1]->icon(), "\U0001F4B5");
  for (auto* a : accounts) {
    ASSERT_NE(a->currency(), nullptr);
    EXPECT_EQ(a->currency()->code(), "EUR");
    EXPECT_EQ(a->balance(), 0);
    EXPECT_TRUE(a->isActive());
  }
}

TEST_F(SampleDataTest, NoLocaleCurrencyMeansDollars) {
  SampleData::seed(*store, std::nullopt);
  auto ctx = fresh();
  ASSERT_NE(fetchMainCurrency(*ctx), nullptr);
  EXPECT_EQ(fetchMainCurrency(*ctx)->code(), "USD");
  EXPECT_EQ(fetchSelectedCurrencies(*ctx).size(), 1u);
}

// An unlisted code does not fall back to dollars as a missing one does: no currency is marked, and
// accounts are left without one.
TEST_F(SampleDataTest, CurrencyOutsideTheListSelectsNothing) {
  SampleData::seed(*store, "VES");
  auto ctx = fresh();
  EXPECT_EQ(fetchMainCurrency(*ctx), nullptr);
  EXPECT_TRUE(fetchSelectedCurrencies(*ctx).empty());
  for (auto* a : fetchAllAccounts(*ctx)) EXPECT_EQ(a->currency(), nullptr);
}

TEST_F(SampleDataTest, CategoriesComeOutAsListed) {
  SampleData::seed(*store, "USD");
  auto ctx = fresh();
  std::vector<std::string> expense, income;
  std::vector<std::int64_t> expenseOrders;
  for (auto* c : fetchCategories(*ctx)) {
    EXPECT_FALSE(c->budget().has_value());
    // Whatever is not "income" lands in the expense list, so a mistyped category would break the
    // count of 20.
    if (c->type() == "income") {
      income.push_back(c->name() + "/" + c->color());
    } else {
      expense.push_back(c->name() + "/" + c->color());
      expenseOrders.push_back(c->order());
    }
  }
  EXPECT_EQ(income, (std::vector<std::string>{"Salary/green", "Revenue/yellow"}));
  ASSERT_EQ(expense.size(), 20u);
  EXPECT_EQ(expense.front(), "Home/violet");
  EXPECT_EQ(expense[2], "Eating Out/red");
  EXPECT_EQ(expense.back(), "Pets/grey");
  // Expense orders run without gaps from 0 for Home to 19 for Pets.
  for (std::size_t i = 0; i < expenseOrders.size(); ++i) EXPECT_EQ(expenseOrders[i], static_cast<std::int64_t>(i));
  auto eating = ctx->fetch<Category>({CategoryWhere::nameIs("Eating Out"), {}, {}});
  ASSERT_EQ(eating.size(), 1u);
  // The icon includes the variation selector U+FE0F, which the comparison requires as well.
  EXPECT_EQ(eating[0]->icon(), "\U0001F37D\uFE0F");
}

TEST_F(SampleDataTest, SeedingIsIdempotentOnceACategoryExists) {
  SampleData::seed(*store, "EUR");
  // The second call asks for another currency to show that it changes nothing: EUR stays the main
  // one.
  SampleData::seed(*store, "USD");
  auto ctx = fresh();
  EXPECT_EQ(ctx->fetchCount<Currency>(), 159u);
  EXPECT_EQ(ctx->fetchCount<Category>(), 22u);
  EXPECT_EQ(ctx->fetchCount<Account>(), 2u);
  EXPECT_EQ(fetchMainCurrency(*ctx)->code(), "EUR");
}

TEST_F(SampleDataTest, EachCallMakesNewRecords) {
  auto a = SampleData::defaultCategories();
  auto b = SampleData::defaultCategories();
  ASSERT_EQ(a.size(), 22u);
  EXPECT_NE(a[0]->id(), b[0]->id());
  EXPECT_NE(a[0].get(), b[0].get());
}

}  // namespace
}  // namespace brellow
