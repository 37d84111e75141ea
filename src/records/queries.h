#pragma once

// Typed predicates and sort keys over the records, and the queries several parts of the app share.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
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
  static Predicate<Category> typeIs(CategoryType type);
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
  // Booked on no account or on an active one.
  static Predicate<Entry> accountIsNoneOrActive();
  static Predicate<Entry> categoryTypeIs(CategoryType type);
  // The money rules in predicate form (Entry::kind, isExpenseLike): an "expense" category, or no
  // category and shown as an expense; an "income" category, or no category and kept as an income.
  static Predicate<Entry> isExpenseLike();
  static Predicate<Entry> isIncome();
  static Predicate<Entry> isTransferLeg();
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
Budget* fetchMonthlyBudget(Context& ctx);                      // the first by key; none without one
std::vector<Currency*> fetchSelectedCurrencies(Context& ctx);  // isSelected, by code
std::vector<Currency*> fetchOtherCurrencies(Context& ctx);     // not selected, by code
std::vector<Currency*> fetchAllCurrencies(Context& ctx);       // by code
std::vector<Account*> fetchAllAccounts(Context& ctx);          // by order
std::vector<Account*> fetchActiveAccounts(Context& ctx);       // isActive, by order
std::vector<Category*> fetchCategories(Context& ctx);          // by order; readers split by type
Entry* fetchEntry(Context& ctx, const Uuid& id);
std::size_t countEntries(Context& ctx, const Category& category);  // of every account
Category* fetchCategory(Context& ctx, const Uuid& id);
Account* fetchAccount(Context& ctx, const Uuid& id);
// The currency with the code: the selected one when the code is doubled.
Currency* fetchCurrency(Context& ctx, const std::string& code);
std::vector<Entry*> fetchRepeatingEntries(Context& ctx);
// Newest first, optionally within [from, before) and at most `limit` of them.
std::vector<Entry*> fetchEntriesNewestFirst(Context& ctx, std::optional<Date> from = std::nullopt,
                                            std::optional<Date> before = std::nullopt,
                                            std::optional<std::size_t> limit = std::nullopt);

// One transaction as plain values; links are the other record's store key, 0 for none.
struct EntryValues {
  std::int64_t key = 0;  // 0 from the scan by date, whose order already ranks equal dates by key
  Date date{};
  double amount = 0;
  std::int64_t currency = 0;
  std::int64_t category = 0;
  std::int64_t account = 0;
  std::int64_t sourceLeg = 0;               // `entry`: set on a transfer's destination leg
  std::int64_t destinationLeg = 0;          // `inverseEntry`: set on a transfer's source leg
  CategoryType type = CategoryType::other;  // the entry's own `type`; other for none
};
// Hands the values of every transaction that satisfies `where` to `each`, in no particular
// order, without making objects unless the context holds unsaved changes (which are then seen
// too). For sums over many transactions. Throws StoreError.
void scanEntryValues(Context& ctx, const std::optional<Predicate<Entry>>& where,
                     const std::function<void(const EntryValues&)>& each);
// The same, oldest first: by date, then by key (the order lists use, read backwards); the
// values come without their key.
void scanEntryValuesByDate(Context& ctx, const std::optional<Predicate<Entry>>& where,
                           const std::function<void(const EntryValues&)>& each);

// Resolves the store keys of a few records (currencies, categories, accounts) through the
// context, once each; 0 and keys of records gone from the context give none.
template <class T>
class KeyCache {
 public:
  explicit KeyCache(Context& ctx) : ctx_(ctx) {}
  const T* operator()(std::int64_t key) {
    if (key == 0) return nullptr;
    // A handful of records: a short list beats hashing.
    for (const auto& [k, r] : seen_)
      if (k == key) return r;
    const T* r = static_cast<const T*>(ctx_.object(T::kType, key));
    seen_.emplace_back(key, r);
    return r;
  }

 private:
  Context& ctx_;
  std::vector<std::pair<std::int64_t, const T*>> seen_;
};

// The number of transactions on each account, by the account's store key; accounts without any
// are absent. Counted by the store unless the context holds unsaved changes. Throws StoreError.
std::unordered_map<std::int64_t, std::size_t> entryCountsByAccount(Context& ctx);

}  // namespace brellow
