#pragma once

// How a bank's transactions become Brellow's: money out is an expense and money in an income,
// of its size, on the chosen account, in the account's currency unless the file names another
// selected one; the category is the file's (by name, among the categories of that kind), else
// the first of the user's rules whose text the note contains, else the kind's first category.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/bank_file.h"
#include "exchange/imported_records.h"
#include "platform/object_store.h"
#include "platform/uuid.h"

namespace brellow {

// A note that contains `contains` (trimmed, in any letter case) takes the category.
struct CategoryRule {
  std::string contains;
  Uuid category;
  std::string categoryName;  // as it was when the rule was made, for a category since deleted
  friend bool operator==(const CategoryRule&, const CategoryRule&) = default;
};

enum class CategorySource { file, rule, kindDefault, none };

// A row as the preview shows it.
struct BankPreviewRow {
  std::size_t line = 0;
  Date day{};
  double amount = 0;  // negative: an expense
  std::string currencyCode;
  std::string note;
  std::string category;  // its name; empty without one
  std::string categoryIcon;
  CategorySource source = CategorySource::none;
  std::string rule;  // the text of the rule that chose the category
  bool duplicate = false;
};

struct BankBooking {
  ImportFindings findings;  // the transactions to add; never new accounts or categories
  std::vector<BankPreviewRow> preview;
  std::size_t duplicates = 0;
  std::size_t byRule = 0;         // categories chosen by a rule
  std::size_t withSplits = 0;     // QIF transactions whose splits were left out
  std::vector<UnreadRow> unread;  // rows refused here (a currency that is not selected)
};

struct BankBookingChoices {
  std::optional<std::int64_t> accountKey;  // none: no account (accounts not in use)
  std::vector<CategoryRule> rules;
  std::size_t previewRows = 20;
};

// Reads the store through `ctx` and changes nothing in it; safe on a context of its own.
// Throws StoreError when the store cannot be read.
BankBooking bookBankTransactions(const std::vector<BankTransaction>& transactions, const BankBookingChoices& choices,
                                 Context& ctx);

}  // namespace brellow
