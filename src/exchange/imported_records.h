#pragma once

// What an import found in a file: the transactions to add and the accounts and categories the
// store lacks, as plain values.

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
  std::string type = "expense";  // as written: "expense", "income", "transfer" or any other text
  std::optional<Recurring> recurring;

  bool isTransfer() const { return type == "transfer"; }
  friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

struct ImportedCategory {
  std::string icon;
  std::string name;
  std::string type;
  friend bool operator==(const ImportedCategory&, const ImportedCategory&) = default;
};

struct ImportedAccount {
  std::string icon;
  std::string name;
  std::optional<std::string> currencyCode;
  friend bool operator==(const ImportedAccount&, const ImportedAccount&) = default;
};

struct ImportFindings {
  std::vector<ImportedAccount> accounts;
  std::vector<ImportedCategory> categories;
  std::vector<ImportedEntry> entries;
};

}  // namespace brellow
