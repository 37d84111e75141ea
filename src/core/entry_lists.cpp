#include "core/entry_lists.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/balance_feed.h"
#include "core/insights.h"
#include "core/money.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

std::string listTitle(const Category* category, const std::optional<Uuid>& id, Metric metric) {
  if (category) return category->name();
  if (id) return localized("Undefined");
  return localized(metric == Metric::income ? "All Income" : "All Expenses");
}

double spentIn(const Category& category, Date from, Date before, const Currency* main, bool activeAccountsOnly) {
  double total = 0;
  for (const Entry* e : category.entries()) {
    if (e->date() < from || e->date() >= before) continue;
    if (const Account* a = e->account(); activeAccountsOnly && a && !a->isActive()) continue;
    total += amountIn(*e, main);
  }
  return total;
}

// "$50 left" or "$20 over".
std::string budgetLine(double left, const Currency& main, bool displayCoins) {
  std::string text = localized(left >= 0 ? "%@ left" : "%@ over");
  const std::string money = moneyText(std::fabs(left), main.code(), main.isShortSymbol(), displayCoins);
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, money);
  return text;
}

}  // namespace

EntryListState buildEntryList(Period period, const std::optional<Uuid>& id, std::int64_t index, Context& ctx,
                              const AppPreferences& prefs) {
  const bool yearly = period == Period::yearly;
  const int offset = static_cast<int>(index);
  const Date current = now();
  const Date start = yearly ? addYears(startOfYear(current), offset) : addMonths(startOfMonth(current), offset);
  const Date end = yearly ? addYears(start, 1) : addMonths(start, 1);

  const bool displayCoins = prefs.displayCoinsForBuilders();
  const Metric metric = prefs.metric();
  const Currency* main = fetchMainCurrency(ctx);
  const Category* category = id ? fetchCategory(ctx, *id) : nullptr;

  std::vector<Entry*> entries = fetchEntriesNewestFirst(ctx, start, end);
  std::erase_if(entries, [&](const Entry* e) {
    if (category) return e->category() != category;
    if (metric == Metric::income) return !e->category() || e->category()->type() != "income";
    return !isExpenseLike(*e);
  });

  EntryListState state;
  state.id = id;
  state.title = listTitle(category, id, metric);
  state.sections = buildSections(entries, main, metric == Metric::income ? "income" : "expense");
  state.period = period;

  if (category && category->budget() && *category->budget() > 0 && main) {
    const double budget = *category->budget();
    double left = 0;
    if (yearly) {
      left = yearlyBudget(start, budget) - spentIn(*category, start, end, main, false);
    } else {
      // The budget is this month's, whichever month the list shows.
      const Date monthStart = startOfMonth(current);
      left = budget - spentIn(*category, monthStart, addMonths(monthStart, 1), main, true);
    }
    state.subtitle = budgetLine(left, *main, displayCoins);
  }
  return state;
}

bool matchesSearch(const Entry& entry, const std::string& lowercasedQuery, bool displayCoins) {
  if (const auto& note = entry.note(); note && lowerCased(*note).find(lowercasedQuery) != std::string::npos)
    return true;
  if (const Category* c = entry.category(); c && lowerCased(c->name()).find(lowercasedQuery) != std::string::npos)
    return true;
  const std::string money = moneyText(entry.amount(), entry.currency(), displayCoins);
  return lowerCased(money).find(lowercasedQuery) != std::string::npos;
}

namespace {

// `matchesSearch` over a whole store: notes, categories and amounts repeat, so each distinct
// one is lower-cased (and formatted) once rather than once per transaction.
class SearchMatcher {
 public:
  SearchMatcher(std::string lowercasedQuery, bool displayCoins)
      : query_(std::move(lowercasedQuery)), displayCoins_(displayCoins) {}

  bool operator()(const Entry& entry) {
    if (const auto& note = entry.note(); note && remembered(notes_, *note, [&] { return contains(*note); }))
      return true;
    if (const Category* c = entry.category(); c && remembered(categories_, c, [&] { return contains(c->name()); }))
      return true;
    const AmountKey key{std::bit_cast<std::uint64_t>(entry.amount()), entry.currency()};
    return remembered(amounts_, key, [&] { return contains(moneyText(entry.amount(), key.currency, displayCoins_)); });
  }

 private:
  struct AmountKey {
    std::uint64_t bits;
    const Currency* currency;
    bool operator==(const AmountKey&) const = default;
  };
  struct AmountHash {
    std::size_t operator()(const AmountKey& k) const {
      return std::hash<std::uint64_t>()(k.bits) ^ (std::hash<const void*>()(k.currency) << 1);
    }
  };

  bool contains(std::string_view text) const { return lowerCased(text).find(query_) != std::string::npos; }

  template <class Map, class Key, class Compute>
  static bool remembered(Map& map, const Key& key, Compute compute) {
    if (auto it = map.find(key); it != map.end()) return it->second;
    const bool result = compute();
    map.emplace(key, result);
    return result;
  }

  std::string query_;
  bool displayCoins_;
  std::unordered_map<std::string, bool> notes_;
  std::unordered_map<const Category*, bool> categories_;
  std::unordered_map<AmountKey, bool, AmountHash> amounts_;
};

}  // namespace

std::vector<EntrySection> searchEntries(const std::string& query, bool displayCoins, Context& ctx) {
  SearchMatcher matches(lowerCased(query), displayCoins);
  std::vector<Entry*> found = fetchEntriesNewestFirst(ctx);
  std::erase_if(found, [&](const Entry* e) { return !matches(*e); });
  return buildSections(found, nullptr, "search");
}

}  // namespace brellow
