#pragma once

// What an import found in a file: the transactions to add and the accounts and categories the
// store lacks, as plain values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "records/kinds.h"

namespace brellow {

struct ImportedEntry {
  Date date{};  // start of the row's day
  double amount = 0;
  std::optional<std::string> note;
  std::optional<std::string> currencyCode;
  std::optional<std::string> sourceName;
  std::optional<std::string> destinationName;
  std::string type = "expense";  // "expense", "income" or "transfer"
  std::optional<Recurring> recurring;
  // From a bank's file: the account and category as records (their store keys), which come
  // before the names, and the bank's own id of the transaction.
  std::optional<std::int64_t> accountKey;
  std::optional<std::int64_t> categoryKey;
  std::optional<std::string> bankId;

  bool isTransfer() const { return type == "transfer"; }
  friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

struct ImportedCategory {
  std::string icon;  // one emoji, or empty for the default icon
  std::string name;
  std::string type;
  friend bool operator==(const ImportedCategory&, const ImportedCategory&) = default;
};

struct ImportedAccount {
  std::string icon;  // one emoji, or empty for the default icon
  std::string name;
  std::optional<std::string> currencyCode;
  friend bool operator==(const ImportedAccount&, const ImportedAccount&) = default;
};

// Rows an import leaves out, by the first reason that applies. Rows already in the store or
// earlier in the file are not counted: they are there already.
struct SkippedRows {
  std::size_t unreadableDate = 0;   // no "yyyy/MM/dd" day in the Date column
  std::size_t dateOutOfRange = 0;   // a year before 1900 or after 2200
  std::size_t nonFiniteAmount = 0;  // "inf", "nan", beyond the range of a double
  std::size_t unknownType = 0;      // a Type other than expense, income or transfer
  std::size_t longName = 0;         // would create an account or category with too long a name

  std::size_t total() const { return unreadableDate + dateOutOfRange + nonFiniteAmount + unknownType + longName; }
  friend bool operator==(const SkippedRows&, const SkippedRows&) = default;
};

struct ImportFindings {
  std::vector<ImportedAccount> accounts;
  std::vector<ImportedCategory> categories;
  std::vector<ImportedEntry> entries;
  SkippedRows skipped;
};

}  // namespace brellow
