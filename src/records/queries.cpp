/*
 * Builds the conditions and sort orders for stored records and runs the app's common fetches,
 * counts and scans with them. A predicate pairs an SQL condition and its bound values with a C++
 * test of the same rule, and a sort key pairs an SQL order with a comparison, so a change to one
 * half needs the same change in the other. The scans at the end show why: they let the store judge
 * rows while the context has no unsaved changes, and otherwise apply the C++ test to the objects.
 * Nothing here catches a StoreError; it reaches the caller.
 */
#include "records/queries.h"

#include <algorithm>

namespace brellow {
namespace {

// Needs nothing but `<` from the type: 3 against 5 gives -1, 5 against 3 gives 1, and values where
// neither is less give 0.
template <class A, class B>
int compareValues(const A& a, const B& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Links are stored as the target's store key, not its Uuid, with SQL NULL for no record.
SqlValue keyOf(const Record* r) { return r ? SqlValue{r->storeKey()} : SqlValue{nullptr}; }

// Matches records whose link column points at `target`, or at nothing when it is null. The C++
// test compares addresses, so the target must be the very object the records link to. The column
// name goes into the SQL text unbound and has to be a fixed name.
template <class T, class L>
Predicate<T> linkIs(const char* column, const Record* target, L getter) {
  // A separate form is needed because in SQL "= NULL" is true for no row.
  if (!target) return {std::string(column) + " IS NULL", {}, [getter](const T& r) { return getter(r) == nullptr; }};
  return {std::string(column) + " = ?", {keyOf(target)}, [getter, target](const T& r) { return getter(r) == target; }};
}

}  // namespace

Predicate<Currency> CurrencyWhere::isCurrent() {
  return {"isCurrent != 0", {}, [](const Currency& c) { return c.isCurrent(); }};
}
Predicate<Currency> CurrencyWhere::isSelected(bool selected) {
  return {selected ? "isSelected != 0" : "isSelected = 0", {}, [selected](const Currency& c) {
            return c.isSelected() == selected;
          }};
}
// The lambda captures its own copy of the code, so the predicate may outlive the argument.
Predicate<Currency> CurrencyWhere::codeIs(const std::string& code) {
  return {"code = ?", {code}, [code](const Currency& c) { return c.code() == code; }};
}

// The id is bound in its text form, while the C++ test compares the Uuid values themselves.
Predicate<Category> CategoryWhere::idIs(const Uuid& id) {
  return {"id = ?", {id.toString()}, [id](const Category& c) { return c.id() == id; }};
}
Predicate<Category> CategoryWhere::typeIs(CategoryType type) {
  return {"type = ?", {std::string(word(type))}, [type](const Category& c) { return c.kind() == type; }};
}
Predicate<Category> CategoryWhere::nameIs(const std::string& name) {
  return {"name = ?", {name}, [name](const Category& c) { return c.name() == name; }};
}

Predicate<Account> AccountWhere::isActive() {
  return {"isActive != 0", {}, [](const Account& a) { return a.isActive(); }};
}
Predicate<Account> AccountWhere::idIs(const Uuid& id) {
  return {"id = ?", {id.toString()}, [id](const Account& a) { return a.id() == id; }};
}
Predicate<Account> AccountWhere::nameIs(const std::string& name) {
  return {"name = ?", {name}, [name](const Account& a) { return a.name() == name; }};
}
Predicate<Account> AccountWhere::currencyIs(const Currency* currency) {
  return linkIs<Account>("currency", currency, [](const Account& a) -> const Record* { return a.currency(); });
}

Predicate<Entry> EntryWhere::idIs(const Uuid& id) {
  return {"id = ?", {id.toString()}, [id](const Entry& e) { return e.id() == id; }};
}
Predicate<Entry> EntryWhere::recurringIsSet() {
  return {"recurring IS NOT NULL", {}, [](const Entry& e) { return e.recurring().has_value(); }};
}
// Includes the start itself, while dateBefore leaves its end out. A month from 1 March and before
// 1 April therefore meets the next one without counting an entry twice. Dates are bound as whole
// microseconds.
Predicate<Entry> EntryWhere::dateFrom(Date start) {
  return {"date >= ?", {microsOf(start)}, [start](const Entry& e) { return e.date() >= start; }};
}
Predicate<Entry> EntryWhere::dateBefore(Date end) {
  return {"date < ?", {microsOf(end)}, [end](const Entry& e) { return e.date() < end; }};
}
Predicate<Entry> EntryWhere::accountIs(const Account* account) {
  return linkIs<Entry>("account", account, [](const Entry& e) -> const Record* { return e.account(); });
}
Predicate<Entry> EntryWhere::categoryIs(const Category* category) {
  return linkIs<Entry>("category", category, [](const Entry& e) -> const Record* { return e.category(); });
}
Predicate<Entry> EntryWhere::currencyIs(const Currency* currency) {
  return linkIs<Entry>("currency", currency, [](const Entry& e) -> const Record* { return e.currency(); });
}

// The IS NULL part is needed because NULL NOT IN a non-empty list gives NULL, which would drop
// entries without an account. The subquery lists the inactive accounts, so the C++ test is its
// mirror: no account, or an active one.
Predicate<Entry> EntryWhere::accountIsNoneOrActive() {
  return {"account IS NULL OR account NOT IN (SELECT key FROM \"Account\" WHERE isActive = 0)", {}, [](const Entry& e) {
            const Account* a = e.account();
            return !a || a->isActive();
          }};
}
// Entries without a category fail both halves: NULL IN a list is not true, and the C++ test checks
// the pointer first.
Predicate<Entry> EntryWhere::categoryTypeIs(CategoryType type) {
  return {
      "category IN (SELECT key FROM \"Category\" WHERE type = ?)", {std::string(word(type))}, [type](const Entry& e) {
        const Category* c = e.category();
        return c && c->kind() == type;
      }};
}
// Spells out in SQL the rule of brellow::isExpenseLike. An entry with no category, no transfer
// link and no type shows as an expense and so matches; without the "type IS NULL" part it would be
// lost, as NULL != 'income' is not true. A category of another type rules the entry out, whatever
// its own type says.
Predicate<Entry> EntryWhere::isExpenseLike() {
  return {
      "category IN (SELECT key FROM \"Category\" WHERE type = 'expense') OR "
      "(category IS NULL AND entry IS NULL AND inverseEntry IS NULL AND (type IS NULL OR type != 'income'))",
      {},
      [](const Entry& e) { return brellow::isExpenseLike(e.kindFacts()); }};
}
// The category decides first, so an income category counts even on a transfer leg. Without a
// category, a leg is a transfer and stays out even if its own type is 'income'.
Predicate<Entry> EntryWhere::isIncome() {
  return {
      "category IN (SELECT key FROM \"Category\" WHERE type = 'income') OR "
      "(category IS NULL AND entry IS NULL AND inverseEntry IS NULL AND type = 'income')",
      {},
      [](const Entry& e) { return e.kind() == EntryType::income; }};
}
// A link in either direction is enough, so both entries of a linked pair match.
Predicate<Entry> EntryWhere::isTransferLeg() {
  return {"entry IS NOT NULL OR inverseEntry IS NOT NULL", {}, [](const Entry& e) { return e.isTransferLeg(); }};
}

// Codes are upper-case ASCII, where the locale's standard order and byte order agree.
SortKey<Currency> CurrencySort::code() {
  // A code has no number to sort by, so the last member is null; the other sort keys supply one
  // that rises in the same order as their comparison.
  return {"code ASC", [](const Currency& a, const Currency& b) { return a.code().compare(b.code()); }, nullptr};
}
// ORDER is an SQL keyword, so the column name has to be quoted.
SortKey<Category> CategorySort::order() {
  return {"\"order\" ASC", [](const Category& a, const Category& b) { return compareValues(a.order(), b.order()); },
          [](const Category& c) { return c.order(); }};
}
SortKey<Account> AccountSort::order() {
  return {"\"order\" ASC", [](const Account& a, const Account& b) { return compareValues(a.order(), b.order()); },
          [](const Account& a) { return a.order(); }};
}
SortKey<Entry> EntrySort::dateAscending() {
  return {"date ASC", [](const Entry& a, const Entry& b) { return compareValues(a.date(), b.date()); },
          [](const Entry& e) { return microsOf(e.date()); }};
}
// Newest first is reached by swapping the arguments and negating the number: for times 5 and 9 the
// comparison gives 1, and -5 is greater than -9, so both put 9 first.
SortKey<Entry> EntrySort::dateDescending() {
  return {"date DESC", [](const Entry& a, const Entry& b) { return compareValues(b.date(), a.date()); },
          [](const Entry& e) { return -microsOf(e.date()); }};
}

// Takes one budget without any order, or null when there is none.
Budget* fetchMonthlyBudget(Context& ctx) {
  auto budgets = ctx.fetch<Budget>({std::nullopt, {}, 1});
  return budgets.empty() ? nullptr : budgets.front();
}

// Null when no currency is main. No order is given, so a definite answer depends on there being a
// single main currency, which MigrationManager::keepOneMainCurrency restores at start-up.
Currency* fetchMainCurrency(Context& ctx) {
  FetchDescriptor<Currency> d{CurrencyWhere::isCurrent(), {}, 1};
  auto r = ctx.fetch(d);
  return r.empty() ? nullptr : r.front();
}

std::vector<Currency*> fetchSelectedCurrencies(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::isSelected(true), {CurrencySort::code()}, {}});
}

std::vector<Currency*> fetchOtherCurrencies(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::isSelected(false), {CurrencySort::code()}, {}});
}

std::vector<Currency*> fetchAllCurrencies(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Currency>{std::nullopt, {CurrencySort::code()}, {}});
}

// Includes inactive accounts, which assignIDs needs in order to renew every id.
std::vector<Account*> fetchAllAccounts(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Account>{std::nullopt, {AccountSort::order()}, {}});
}

std::vector<Account*> fetchActiveAccounts(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Account>{AccountWhere::isActive(), {AccountSort::order()}, {}});
}

std::vector<Category*> fetchCategories(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Category>{std::nullopt, {CategorySort::order()}, {}});
}

Entry* fetchEntry(Context& ctx, const Uuid& id) {
  auto r = ctx.fetch(FetchDescriptor<Entry>{EntryWhere::idIs(id), {}, {}});
  return r.empty() ? nullptr : r.front();
}

// The category comes by reference, so linkIs gets a real target and cannot turn this into a count
// of entries without a category.
std::size_t countEntries(Context& ctx, const Category& category) {
  return ctx.fetchCount<Entry>(EntryWhere::categoryIs(&category));
}

Category* fetchCategory(Context& ctx, const Uuid& id) {
  auto r = ctx.fetch(FetchDescriptor<Category>{CategoryWhere::idIs(id), {}, {}});
  return r.empty() ? nullptr : r.front();
}

Account* fetchAccount(Context& ctx, const Uuid& id) {
  auto r = ctx.fetch(FetchDescriptor<Account>{AccountWhere::idIs(id), {}, {}});
  return r.empty() ? nullptr : r.front();
}

// Several records can share a code until the doubled currencies are merged. A selected one is
// preferred: of two USD records with the second selected, the second is returned; with none
// selected, the first. Null when the code is unknown.
Currency* fetchCurrency(Context& ctx, const std::string& code) {
  auto found = ctx.fetch(FetchDescriptor<Currency>{CurrencyWhere::codeIs(code), {}, {}});
  auto selected = std::find_if(found.begin(), found.end(), [](const Currency* c) { return c->isSelected(); });
  if (selected != found.end()) return *selected;
  return found.empty() ? nullptr : found.front();
}

// Tests that a recurrence is set, not that its word is a known one, so words with the expiry
// marker are found too.
std::vector<Entry*> fetchRepeatingEntries(Context& ctx) {
  return ctx.fetch(FetchDescriptor<Entry>{EntryWhere::recurringIsSet(), {}, {}});
}

// Either bound may be missing: `from` is inclusive, `before` exclusive, and with neither all
// entries qualify.
std::vector<Entry*> fetchEntriesNewestFirst(Context& ctx, std::optional<Date> from, std::optional<Date> before,
                                            std::optional<std::size_t> limit) {
  FetchDescriptor<Entry> d;
  if (from) d.predicate = EntryWhere::dateFrom(*from);
  // With both bounds the conditions are joined; with `before` alone there is no predicate to join,
  // so it stands by itself.
  if (before)
    d.predicate = d.predicate ? (*d.predicate && EntryWhere::dateBefore(*before)) : EntryWhere::dateBefore(*before);
  d.sortBy = {EntrySort::dateDescending()};
  // Works together with the descending order: a limit of 10 gives the ten newest entries in the
  // range.
  d.fetchLimit = limit;
  return ctx.fetch(d);
}

namespace {

// Both scans share this; the index on the same columns, led by date and key, serves the ordered one.
constexpr const char* kValueColumns = "key, date, amount, currency, category, account, entry, inverseEntry, type";
// Rows are read by position, so leaving out the key moves each column down by one: date is at 0
// instead of 1, and type at 7 instead of 8. A change to either list has to be carried into the
// getters in scanValues.
constexpr const char* kOrderedValueColumns = "date, amount, currency, category, account, entry, inverseEntry, type";

// NULL and unknown words both read as other, as in the branch of scanValues that goes through the
// objects.
CategoryType typeColumn(const SqlStatement& row, int column) {
  return row.isNull(column) ? CategoryType::other : categoryTypeFromWord(row.getTextView(column));
}

// Calls `each` once per matching entry, from the objects or straight from rows. Both ways must
// fill EntryValues alike, since the caller cannot tell which one ran.
void scanValues(Context& ctx, const std::optional<Predicate<Entry>>& where, bool byDate,
                const std::function<void(const EntryValues&)>& each) {
  auto keyOfLink = [](const Record* r) { return r ? r->storeKey() : std::int64_t{0}; };
  if (ctx.hasChanges()) {
    // The store cannot see them: judge every transaction on its values in this context.
    std::vector<Entry*> entries =
        byDate ? ctx.fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, {}}) : ctx.fetch<Entry>();
    for (const Entry* e : entries) {
      // The C++ half of the predicate decides here, so a condition passed to a scan must carry
      // one.
      if (where && !where->matches(*e)) continue;
      // The key is 0 in date order here too, matching the row path, so callers of the ordered scan
      // cannot use it to identify an entry.
      each({byDate ? 0 : e->storeKey(), e->date(), e->amount(), keyOfLink(e->currency()), keyOfLink(e->category()),
            keyOfLink(e->account()), keyOfLink(e->entry()), keyOfLink(e->inverseEntry()),
            e->type() ? categoryTypeFromWord(*e->type()) : CategoryType::other});
    }
    return;
  }
  // A link that is NULL reads as 0, which is what "none" is here.
  if (byDate) {
    // The order gives the key's place already; reading it from the index costs a tenth of the scan.
    ctx.selectRows<Entry>(kOrderedValueColumns, where, "", "date, key", [&](const SqlStatement& row) {
      each({0, dateFromMicros(row.getInt(0)), row.getDouble(1), row.getInt(2), row.getInt(3), row.getInt(4),
            row.getInt(5), row.getInt(6), typeColumn(row, 7)});
    });
    return;
  }
  ctx.selectRows<Entry>(kValueColumns, where, "", "", [&](const SqlStatement& row) {
    each({row.getInt(0), dateFromMicros(row.getInt(1)), row.getDouble(2), row.getInt(3), row.getInt(4), row.getInt(5),
          row.getInt(6), row.getInt(7), typeColumn(row, 8)});
  });
}

}  // namespace

// Fills in each entry's store key but promises no order.
void scanEntryValues(Context& ctx, const std::optional<Predicate<Entry>>& where,
                     const std::function<void(const EntryValues&)>& each) {
  scanValues(ctx, where, false, each);
}

// Goes from the oldest entry to the newest and leaves the key at 0.
void scanEntryValuesByDate(Context& ctx, const std::optional<Predicate<Entry>>& where,
                           const std::function<void(const EntryValues&)>& each) {
  scanValues(ctx, where, true, each);
}

// Maps an account's store key to its number of entries. An account without entries has no element,
// so a lookup that finds nothing means zero.
std::unordered_map<std::int64_t, std::size_t> entryCountsByAccount(Context& ctx) {
  std::unordered_map<std::int64_t, std::size_t> counts;
  // Unsaved entries and moved links are missing from the store's rows, so they are counted on the
  // objects.
  if (ctx.hasChanges()) {
    for (const Entry* e : ctx.fetch<Entry>())
      if (const Account* a = e->account()) ++counts[a->storeKey()];
    return counts;
  }
  // Grouping by account gives one row per account, with its key in column 0 and the count in
  // column 1. The predicate has no C++ test because this path leaves the filtering to SQL.
  ctx.selectRows<Entry>(
      "account, count(*)", Predicate<Entry>{"account IS NOT NULL", {}, nullptr}, "account",
      [&](const SqlStatement& row) { counts[row.getInt(0)] = static_cast<std::size_t>(row.getInt(1)); });
  return counts;
}

}  // namespace brellow
