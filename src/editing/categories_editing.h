#pragma once

// Creating, editing, reordering and deleting categories, as the categories screens do.
//
// Operations that write save the given context and return whether the save succeeded; a failure
// is logged as one line and the changes stay pending. The screens send `updateData` after saving
// or deleting a category whatever the outcome; reordering sends nothing.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace brellow {

// The colour words of categories, in the order the colour picker shows them.
inline constexpr std::array<std::string_view, 8> kCategoryColors{"violet", "blue",  "red",    "orange",
                                                                 "purple", "green", "yellow", "grey"};
bool isCategoryColor(std::string_view word);

// The fields of the category editor.
struct CategoryDraft {
  std::string name;
  std::string icon;
  std::string color;
};

// "New Category" in the list of `type` ("expense" or "income"): icon "🪧", no name, "grey", no
// budget, placed after the categories of its type. Not in the store until saved.
// Throws std::invalid_argument for another type, StoreError when the store cannot be read.
std::shared_ptr<Category> newCategory(Context& ctx, CategoryType type);

// The categories of `type` by order, as the categories screen lists them. Throws StoreError.
std::vector<Category*> categoriesOfType(Context& ctx, CategoryType type);

CategoryDraft categoryDraft(const Category& category);
// "Expense Category" or "Income Category".
std::string categoryEditorTitle(const Category& category);

// "Done": writes the draft, inserts a new category and saves. Throws std::invalid_argument for an
// empty name or an unknown colour, writing nothing.
bool saveCategory(Context& ctx, const std::shared_ptr<Category>& category, const CategoryDraft& draft);

// Deletes the category; its transactions stay, without category, and keep its type as their own.
bool deleteCategory(Context& ctx, Category& category);

// Makes two categories of one type one: every transaction of `from` moves into `into` (staying
// what it is, so no balance moves), then `from` is deleted with its budget. Answers how many
// moved, none when the save failed. Throws std::invalid_argument for one category or two types.
std::optional<std::size_t> mergeCategories(Context& ctx, Category& from, Category& into);

// Reorders the categories of `type` by a drag (see movedOrder) and numbers them from 0.
bool moveCategories(Context& ctx, CategoryType type, const std::vector<std::size_t>& fromOffsets, std::size_t toOffset);

}  // namespace brellow
