/*
 * Manages categories from creation to deletion while keeping their entries and their list order
 * consistent. newCategory returns a record outside the store; the editor works on a draft copy,
 * and saveCategory checks that draft, writes it and inserts the record if needed. Deleting and
 * merging deal with the entries first, then remove the category and save. The order within a type
 * comes from categoriesOfType, which also feeds the placing of new categories and the renumbering
 * after a drag.
 */
#include "editing/categories_editing.h"

#include <algorithm>
#include <stdexcept>

#include "editing/input_rules.h"
#include "editing/reordering.h"
#include "editing/saving.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr std::string_view kNewRecordIcon = "🪧";

}  // namespace

bool isCategoryColor(std::string_view word) {
  return std::find(kCategoryColors.begin(), kCategoryColors.end(), word) != kCategoryColors.end();
}

std::shared_ptr<Category> newCategory(Context& ctx, CategoryType type) {
  if (type == CategoryType::other) throw std::invalid_argument("A new category is an expense or an income category");
  auto c = Category::create();
  c->setIcon(std::string(kNewRecordIcon));
  c->setName("");
  c->setColor("grey");
  c->setType(type);
  c->setOrder(endOfGroup(categoriesOfType(ctx, type)));
  c->setBudget(std::nullopt);
  return c;
}

// Drag offsets given to moveCategories are positions in this sorted list, so a screen must show
// the same order.
std::vector<Category*> categoriesOfType(Context& ctx, CategoryType type) {
  return ctx.fetch(FetchDescriptor<Category>{CategoryWhere::typeIs(type), {CategorySort::order()}, {}});
}

CategoryDraft categoryDraft(const Category& category) { return {category.name(), category.icon(), category.color()}; }

std::string categoryEditorTitle(const Category& category) {
  // Any kind other than expense gets the income title.
  return localized(category.kind() == CategoryType::expense ? "Expense Category" : "Income Category");
}

bool saveCategory(Context& ctx, const std::shared_ptr<Category>& category, const CategoryDraft& draft) {
  // A null category is answered with false and no log line, before the draft is looked at.
  if (!category) return false;
  if (draft.name.empty()) throw std::invalid_argument("A category needs a name.");
  if (!isCategoryColor(draft.color)) throw std::invalid_argument("Unknown colour: " + draft.color);
  // The last check before the first setter, so a rejected draft leaves the category unchanged.
  checkEditedNameAndIcon(!category->modelContext(), category->name(), draft.name, category->icon(), draft.icon);
  category->setName(draft.name);
  category->setIcon(draft.icon);
  category->setColor(draft.color);
  // Having no context marks a category as new. Once inserted it has one, so saving it again only
  // updates it.
  if (!category->modelContext()) ctx.insert(category);
  return saveOrLog(ctx, "Failed to save category: ");
}

bool deleteCategory(Context& ctx, Category& category) {
  // Its transactions keep the type they were booked as: entries stored before they kept one
  // take it from the category now, so that the balance rules still know them.
  if (const CategoryType type = category.kind(); type != CategoryType::other) {
    try {
      for (Entry* e : category.entries()) e->setType(std::string(word(type)));
    } catch (const StoreError& e) {
      // Returning before the removal keeps the category when its entries cannot be read.
      logLine(std::string("Failed to delete category: ") + e.what());
      return false;
    }
  }
  ctx.remove(&category);
  // Saved at once: other contexts, which rebuild the screens, see only what is stored.
  return saveOrLog(ctx, "Failed to delete category: ");
}

std::optional<std::size_t> mergeCategories(Context& ctx, Category& from, Category& into) {
  if (&from == &into) throw std::invalid_argument("A category cannot be merged into itself.");
  if (from.type() != into.type()) throw std::invalid_argument("A category can be merged only into one of its type.");
  // A list of its own, so that moving entries out of `from` does not disturb the loop, and its
  // size still gives the count afterwards.
  std::vector<Entry*> entries;
  try {
    entries = from.entries();
  } catch (const StoreError& e) {
    logLine(std::string("Failed to merge categories: ") + e.what());
    return std::nullopt;
  }
  for (Entry* e : entries) e->setCategory(&into);
  // Removed only after its entries have moved, so they are not left without a category.
  ctx.remove(&from);
  // Merging a category without entries succeeds with 0, so callers must test for a value and not
  // for a non-zero count.
  if (!saveOrLog(ctx, "Failed to merge categories: ")) return std::nullopt;
  return entries.size();
}

bool moveCategories(Context& ctx, CategoryType type, const std::vector<std::size_t>& fromOffsets,
                    std::size_t toOffset) {
  std::vector<Category*> categories;
  try {
    categories = categoriesOfType(ctx, type);
  } catch (const StoreError& e) {
    logLine(std::string("Failed to move categories: ") + e.what());
    return false;
  }
  // Works on the freshly fetched order, so the offsets must come from a list that still matches
  // the store.
  renumberMoved(categories, fromOffsets, toOffset);
  return saveOrLog(ctx, "Failed to move categories: ");
}

}  // namespace brellow
