#pragma once

// Typed predicates and sort keys over the records, and the queries several parts of the app share.

#include <optional>
#include <vector>

#include "records/records.h"

namespace brellow {

struct CurrencyWhere {
  static Predicate<Currency> isCurrent();
  static Predicate<Currency> isSelected(bool selected);
  static Predicate<Currency> codeIs(const std::string& code);
};

struct CategoryWhere {
  static Predicate<Category> idIs(const Uuid& id);
  static Predicate<Category> typeIs(const std::string& type);
  static Predicate<Category> nameIs(const std::string& name);
};

struct AccountWhere {
  static Predicate<Account> isActive();
  static Predicate<Account> idIs(const Uuid& id);
  static Predicate<Account> nameIs(const std::string& name);
  static Predicate<Account> currencyIs(const Currency* currency);
};

struct EntryWhere {
  static Predicate<Entry> idIs(const Uuid& id);
  static Predicate<Entry> recurringIsSet();
  static Predicate<Entry> dateFrom(Date start);  // date >= start
  static Predicate<Entry> dateBefore(Date end);  // date < end
  static Predicate<Entry> accountIs(const Account* account);
  static Predicate<Entry> categoryIs(const Category* category);
  static Predicate<Entry> currencyIs(const Currency* currency);
};

struct CurrencySort {
  static SortKey<Currency> code();
};
struct CategorySort {
  static SortKey<Category> order();
};
struct AccountSort {
  static SortKey<Account> order();
};
struct EntrySort {
  static SortKey<Entry> dateAscending();
  static SortKey<Entry> dateDescending();
};

// Shared queries. Each may throw StoreError when the store cannot be read.
Currency* fetchMainCurrency(Context& ctx);                     // first isCurrent, unsorted
std::vector<Currency*> fetchSelectedCurrencies(Context& ctx);  // isSelected, by code
std::vector<Currency*> fetchOtherCurrencies(Context& ctx);     // not selected, by code
std::vector<Account*> fetchAllAccounts(Context& ctx);          // by order
std::vector<Account*> fetchActiveAccounts(Context& ctx);       // isActive, by order
std::vector<Category*> fetchCategories(Context& ctx);          // by order; readers split by type
Entry* fetchEntry(Context& ctx, const Uuid& id);
Category* fetchCategory(Context& ctx, const Uuid& id);
std::vector<Entry*> fetchRepeatingEntries(Context& ctx);
// Newest first, optionally within [from, before) and at most `limit` of them.
std::vector<Entry*> fetchEntriesNewestFirst(Context& ctx, std::optional<Date> from = std::nullopt,
                                            std::optional<Date> before = std::nullopt,
                                            std::optional<std::size_t> limit = std::nullopt);

}  // namespace brellow
