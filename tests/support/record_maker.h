#pragma once

// Makes records in one line, inserted into a context (not saved). What a call leaves out keeps
// the record's own default; the optional fields are named where given:
// `addEntry(10, day, {.category = rent, .account = wallet})`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/object_store.h"
#include "records/records.h"

namespace brellow::test {

// Every field has an initializer, so that a call names only what it sets.
struct AccountFields {
  std::optional<std::string> icon = {};
  bool isActive = true;
  std::int64_t order = 0;
};

struct CategoryFields {
  std::optional<std::string> icon = {};
  std::optional<std::string> color = {};
  std::optional<double> budget = {};
  std::int64_t order = 0;
};

struct EntryFields {
  Category* category = nullptr;
  Account* account = nullptr;
  Currency* currency = nullptr;
  std::optional<std::string> note = {};
  std::optional<std::string> recurring = {};
  std::optional<std::string> type = {};  // the entry's own type
};

class RecordMaker {
 public:
  explicit RecordMaker(Context& ctx) : ctx_(ctx) {}

  // A selected currency.
  Currency* addCurrency(const std::string& code, double rate, bool isCurrent = false, bool isShortSymbol = false);
  Account* addAccount(const std::string& name, Currency* currency = nullptr, double balance = 0,
                      const AccountFields& more = {});
  Category* addCategory(const std::string& name, const std::string& type = "expense", const CategoryFields& more = {});
  Entry* addEntry(double amount, Date date, const EntryFields& more = {});
  // Both legs, the destination's amount converted into its account's currency; balances are left
  // alone. Returns the source leg and the destination leg.
  std::pair<Entry*, Entry*> addTransfer(double amount, Date date, Account* from, Account* to);
  Budget* addBudget(double amount);

 private:
  Context& ctx_;
};

}  // namespace brellow::test
