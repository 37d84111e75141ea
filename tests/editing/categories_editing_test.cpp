/*
 * Checks how categories are created, saved, deleted, merged and reordered, and what each step does
 * to the transactions and accounts attached to them. A new category stays outside the context
 * until saveCategory accepts a draft for it; the other operations work on records that ctx already
 * holds. Results are mostly read back through a fresh context, so they show what reached the file.
 * For deletion and merging the account balances matter as much as the categories: the transactions
 * stay, so the balances may not move.
 */
#include "editing/categories_editing.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/money.h"
#include "editing/entry_editor.h"
#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

class CategoriesEditing : public test::Ledger {
 protected:
  // Sorted by order, so index 0 is the first in the list the user sees. The call also renews
  // fresh, and several tests read other records through *fresh right after it; without this call
  // first they would have no context to read from.
  std::vector<Category*> storedOfType(CategoryType type) {
    fresh = store->newContext();
    return fresh->fetch(FetchDescriptor<Category>{CategoryWhere::typeIs(type), {CategorySort::order()}, {}});
  }
  std::unique_ptr<Context> fresh;
};

std::vector<std::string> names(const std::vector<Category*>& categories) {
  std::vector<std::string> out;
  for (const Category* c : categories) out.push_back(c->name());
  return out;
}

TEST_F(CategoriesEditing, ANewCategoryBelongsToTheListShownAndGoesLast) {
  addCategory("Food", "expense", {.color = "red"});
  addCategory("Rent", "expense", {.color = "blue", .order = 1});
  addCategory("Salary", "income", {.color = "green"});
  ctx.save();
  auto c = newCategory(ctx, CategoryType::income);
  EXPECT_EQ(c->type(), "income");
  // Orders are counted within a type: one income category at 0 gives 1 here, while the two expense
  // categories at 0 and 1 give 2 below.
  EXPECT_EQ(c->order(), 1);
  EXPECT_EQ(c->icon(), "🪧");
  EXPECT_EQ(c->name(), "");
  EXPECT_EQ(c->color(), "grey");
  EXPECT_FALSE(c->budget());
  // Not inserted yet, so a new category that is given up leaves nothing behind in the context.
  EXPECT_EQ(c->modelContext(), nullptr);
  EXPECT_EQ(categoryEditorTitle(*c), "Income Category");
  EXPECT_EQ(newCategory(ctx, CategoryType::expense)->order(), 2);
  EXPECT_EQ(categoryEditorTitle(*newCategory(ctx, CategoryType::expense)), "Expense Category");
  // No list of categories is shown for this type, so there is no place for a new one.
  EXPECT_THROW(newCategory(ctx, CategoryType::other), std::invalid_argument);
}

TEST_F(CategoriesEditing, ANewCategoryGoesPastAGapLeftByADeletedOne) {
  addCategory("Food", "expense", {.color = "red"});
  Category* rent = addCategory("Rent", "expense", {.color = "blue", .order = 1});
  addCategory("Fun", "expense", {.color = "blue", .order = 2});
  ctx.save();
  ASSERT_TRUE(deleteCategory(ctx, *rent));
  // Two are left, but the last one is numbered 2: counting would tie with it.
  EXPECT_EQ(newCategory(ctx, CategoryType::expense)->order(), 3);
}

TEST_F(CategoriesEditing, SavingWritesTheDraftAndInsertsANewCategory) {
  auto c = newCategory(ctx, CategoryType::expense);
  EXPECT_TRUE(saveCategory(ctx, c, {"Pets", "🐈", "orange"}));
  auto stored = storedOfType(CategoryType::expense);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->name(), "Pets");
  EXPECT_EQ(stored[0]->icon(), "🐈");
  EXPECT_EQ(stored[0]->color(), "orange");

  // c is the record that the first save inserted, so saving it again changes that record. The
  // draft is taken from it to carry the name and icon over unchanged.
  auto draft = categoryDraft(*c);
  draft.color = "violet";
  EXPECT_TRUE(saveCategory(ctx, c, draft));
  EXPECT_EQ(storedOfType(CategoryType::expense)[0]->color(), "violet");
}

TEST_F(CategoriesEditing, BadDraftsAreRefusedWithoutWriting) {
  // Each draft breaks one rule: an empty name, a color outside the list, a byte that is never
  // valid in UTF-8, a name of 201 characters, and an icon that is no emoji. The same category
  // serves for all of them, so a draft that was partly applied would show in the checks at the
  // end.
  auto c = newCategory(ctx, CategoryType::expense);
  EXPECT_THROW(saveCategory(ctx, c, {"", "🐈", "red"}), std::invalid_argument);
  EXPECT_THROW(saveCategory(ctx, c, {"Pets", "🐈", "pink"}), std::invalid_argument);
  EXPECT_THROW(saveCategory(ctx, c, {"Pets\xff", "🐈", "red"}), std::invalid_argument);
  EXPECT_THROW(saveCategory(ctx, c, {std::string(201, 'x'), "🐈", "red"}), std::invalid_argument);
  EXPECT_THROW(saveCategory(ctx, c, {"Pets", "cat", "red"}), std::invalid_argument);
  EXPECT_EQ(c->modelContext(), nullptr);
  EXPECT_EQ(c->name(), "");
  for (auto word : kCategoryColors) EXPECT_TRUE(isCategoryColor(word));
}

TEST_F(CategoriesEditing, AStoredIconFromBeforeTheRulesDoesNotBlockOtherChanges) {
  auto c = newCategory(ctx, CategoryType::expense);
  ASSERT_TRUE(saveCategory(ctx, c, {"Pets", "🐈", "red"}));
  // The setter does not check the value, which is how an icon that saveCategory would refuse gets
  // into the store.
  c->setIcon("cat");  // as an older version stored it
  ctx.save();
  // The draft repeats the stored icon, so the icon is not checked again and the new name and color
  // go through. A draft with "dog" differs from the stored icon and is refused.
  EXPECT_TRUE(saveCategory(ctx, c, {"Animals", "cat", "blue"}));
  EXPECT_EQ(storedOfType(CategoryType::expense)[0]->name(), "Animals");
  EXPECT_THROW(saveCategory(ctx, c, {"Animals", "dog", "blue"}), std::invalid_argument) << "a changed icon is checked";
}

TEST_F(CategoriesEditing, DeletingACategoryKeepsItsTransactions) {
  Category* food = addCategory("Food", "expense", {.color = "red"});
  Entry* e = addEntry(12, test::day(2025, 3, 1), {.category = food});
  const Uuid id = e->id();
  ctx.save();
  EXPECT_TRUE(deleteCategory(ctx, *food));
  EXPECT_TRUE(storedOfType(CategoryType::expense).empty());
  // Uses the context that storedOfType opened one step earlier, after the deletion.
  Entry* kept = fetchEntry(*fresh, id);
  ASSERT_NE(kept, nullptr);
  // The link to the category is cleared, while the transaction and its amount stay.
  EXPECT_EQ(kept->category(), nullptr);
  EXPECT_EQ(kept->amount(), 12);
}

// The transactions of a deleted category stay what they were booked as: the account's balance
// still equals its opening balance plus what its entries imply, and deleting one later takes
// back exactly what it added. The entries here were stored without a type of their own, as an
// older version stored them; the deletion gives them their category's.
TEST_F(CategoriesEditing, TransactionsOfADeletedCategoryKeepTheirKindAndTheirBalance) {
  const struct {
    const char* type;
    EntryType kind;
    double sign;
  } cases[] = {{"income", EntryType::income, 1}, {"expense", EntryType::expense, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    constexpr double kOpening = 100;
    Currency* eur = addCurrency("EUR", 0.9);
    // The balance is set by hand to include both entries already: 100 + 36 + 5 = 141 for income
    // and 100 - 36 - 5 = 59 for expense. The 40 are dollars, worth 40 * 0.9 = 36 euros; the 5 has
    // no currency and counts as the account's own.
    Account* cash = addAccount("Cash", eur, kOpening + c.sign * 40 * 0.9 + c.sign * 5);
    Category* category = addCategory("Gone", c.type);
    Entry* dollars = addEntry(40, test::day(2025, 3, 1), {.category = category, .account = cash});
    dollars->setCurrency(addCurrency("USD", 1));
    const Uuid other = addEntry(5, test::day(2025, 3, 2), {.category = category, .account = cash})->id();
    ctx.save();
    ASSERT_TRUE(deleteCategory(ctx, *category));

    // Opens a new context on each call, so it can be used again after every deletion. It pairs the
    // balance on file with the one worked out from the entries on file.
    auto implied = [&] {
      auto read = store->newContext();
      Account* account = fetchAccount(*read, cash->id());
      return std::pair(account->balance(), kOpening + netTotal(account->entries(), account->currency()));
    };
    auto stored = store->newContext();
    for (const Entry* e : stored->fetch<Entry>()) {
      EXPECT_EQ(e->category(), nullptr);
      EXPECT_EQ(e->kind(), c.kind);
      EXPECT_EQ(e->type(), c.type);
    }
    auto [balance, expected] = implied();
    EXPECT_NEAR(balance, expected, 1e-9);

    // Taking the dollars back brings the balance to 105 for income and 95 for expense. With the
    // category gone, the sign can come only from the type stored on the entry; a wrong sign would
    // move the balance away from the opening 100.
    ASSERT_TRUE(deleteTransaction(ctx, dollars->id()));
    std::tie(balance, expected) = implied();
    EXPECT_NEAR(balance, expected, 1e-9);
    ASSERT_TRUE(deleteTransaction(ctx, other));
    EXPECT_NEAR(implied().first, kOpening, 1e-9);

    // Clears what is left so that the second case starts without the first one's records. The
    // category and both transactions are already deleted by now.
    for (Account* a : ctx.fetch<Account>()) ctx.remove(a);
    for (Currency* cur : ctx.fetch<Currency>()) ctx.remove(cur);
    ctx.save();
  }
}

TEST_F(CategoriesEditing, MergingMovesTheTransactionsIntoACategoryOfTheSameTypeAndMovesNoBalance) {
  Account* cash = addAccount("Cash", nullptr, 85);
  Category* from = addCategory("Groceries", "expense", {.budget = 50});
  Category* into = addCategory("Groceries", "expense", {.order = 1});
  Category* salary = addCategory("Salary", "income");
  addEntry(10, test::day(2025, 3, 1), {.category = from, .account = cash});
  addEntry(5, test::day(2025, 3, 2), {.category = from, .account = cash, .recurring = "weekly"});
  addEntry(1, test::day(2025, 3, 3), {.category = into, .account = cash});
  const Uuid intoId = into->id();
  ctx.save();
  // Merging across types would turn expenses into income, and merging a category into itself would
  // delete the one that is to be kept. Both are refused before anything moves, as the next merge
  // still finds its two entries.
  EXPECT_THROW(mergeCategories(ctx, *from, *salary), std::invalid_argument);
  EXPECT_THROW(mergeCategories(ctx, *from, *from), std::invalid_argument);

  // Returns how many transactions moved: the two of the removed category. With the one already
  // there, the kept category ends up with three.
  EXPECT_EQ(mergeCategories(ctx, *from, *into), 2u);
  auto expenses = storedOfType(CategoryType::expense);
  ASSERT_EQ(expenses.size(), 1u);
  EXPECT_EQ(expenses[0]->id(), intoId);
  EXPECT_FALSE(expenses[0]->budget()) << "the kept category keeps its own budget";
  EXPECT_EQ(expenses[0]->entries().size(), 3u);
  EXPECT_EQ(fetchAccount(*fresh, cash->id())->balance(), 85);
}

TEST_F(CategoriesEditing, ReorderingNumbersOneTypeFromZero) {
  addCategory("A", "expense", {.color = "red"});
  addCategory("B", "expense", {.color = "red", .order = 5});
  addCategory("C", "expense", {.color = "red", .order = 9});
  addCategory("Salary", "income", {.color = "green", .order = 7});
  ctx.save();
  // Moves the item at index 0 to before position 3, counted before the move, so past the last one:
  // A, B, C becomes B, C, A. The orders 0, 5, 9 are then rewritten as 0, 1, 2 without gaps, and
  // the income category keeps its 7.
  EXPECT_TRUE(moveCategories(ctx, CategoryType::expense, {0}, 3));
  auto expenses = storedOfType(CategoryType::expense);
  EXPECT_EQ(names(expenses), (std::vector<std::string>{"B", "C", "A"}));
  for (std::size_t i = 0; i < expenses.size(); ++i) EXPECT_EQ(expenses[i]->order(), static_cast<std::int64_t>(i));
  EXPECT_EQ(storedOfType(CategoryType::income)[0]->order(), 7);
}

}  // namespace
}  // namespace brellow
