#include "core/entry_lists.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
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

// The double's bits, as std::bit_cast gives them (which the WebAssembly build's library lacks).
std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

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
    if (metric == Metric::income) return e->kind() != EntryType::income;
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
    std::optional<std::string_view> note;
    if (entry.note()) note = *entry.note();
    return matches(note, entry.category(), entry.amount(), entry.currency());
  }

  bool matches(std::optional<std::string_view> note, const Category* category, double amount,
               const Currency* currency) {
    if (note) {
      auto it = notes_.find(*note);
      if (it == notes_.end()) it = notes_.emplace(std::string(*note), contains(*note)).first;
      if (it->second) return true;
    }
    if (category && remembered(categories_, category, [&] { return contains(category->name()); })) return true;
    if (const auto* symbolOnly = symbolMatch(currency)) return *symbolOnly;
    if (!digitsMayAppear(amount, currency)) return false;
    const AmountKey key{bitsOf(amount), currency};
    return remembered(amounts_, key, [&] { return contains(moneyText(amount, currency, displayCoins_)); });
  }

 private:
  struct AmountKey {
    std::uint64_t bits;
    const Currency* currency;
    bool operator==(const AmountKey&) const = default;
  };
  struct AmountHash {
    // Amounts such as 12.5 leave the low bits of a double at zero: mix them in.
    std::size_t operator()(const AmountKey& k) const {
      std::uint64_t x = k.bits ^ (reinterpret_cast<std::uintptr_t>(k.currency) * 0x9E3779B97F4A7C15ull);
      x ^= x >> 33;
      x *= 0xFF51AFD7ED558CCDull;
      x ^= x >> 33;
      return static_cast<std::size_t>(x);
    }
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  bool contains(std::string_view text) const { return lowerCased(text).find(query_) != std::string::npos; }

  // The digits of a query stand together, separators aside, in the digits of the money text
  // it lies in; those are the amount's, rounded to the shown precision. Ruling an amount out
  // by them spares formatting it. The rounding may go either way at a tie, so both are tried.
  bool digitsMayAppear(double amount, const Currency* currency) {
    if (!queryDigits_) {
      queryDigits_.emplace();
      for (char c : query_)
        if (c >= '0' && c <= '9') queryDigits_->push_back(c);
      const std::string sample = moneyText(1234567.891, currency, true);
      asciiDigits_ = sample.find("234") != std::string::npos;
    }
    if (queryDigits_->empty() || !asciiDigits_) return true;
    const double scaled = std::fabs(amount) * (displayCoins_ ? 100 : 1);
    if (!std::isfinite(scaled) || scaled > 1e15) return true;
    const auto low = static_cast<long long>(std::floor(scaled));
    for (long long units : {low, low + 1}) {
      // Every amount passes here: digits on the stack, not in a new string each time.
      char digits[32];
      char* end = std::to_chars(digits, digits + 24, displayCoins_ ? units / 100 : units).ptr;
      if (displayCoins_) {
        *end++ = static_cast<char>('0' + units % 100 / 10);
        *end++ = static_cast<char>('0' + units % 10);
      }
      if (std::string_view(digits, static_cast<std::size_t>(end - digits)).find(*queryDigits_) !=
          std::string_view::npos)
        return true;
    }
    return false;
  }

  // A query without digits can only lie within the text around the digits (the symbol) or
  // within one separator between them. When it is no separator, the amount does not matter
  // and the answer is the currency's alone. None when the amount must be formatted.
  const bool* symbolMatch(const Currency* currency) {
    if (auto it = symbols_.find(currency); it != symbols_.end()) return it->second ? &*it->second : nullptr;
    std::optional<bool> answer;
    const bool digitFree = std::none_of(query_.begin(), query_.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitFree) {
      const std::string sample = lowerCased(moneyText(1234567.891, currency, true));
      const auto first = sample.find_first_of("0123456789");
      const auto last = sample.find_last_of("0123456789");
      if (first != std::string::npos) {
        bool separatorLike = false;
        for (std::size_t i = first; i < last;) {
          const auto runStart = sample.find_first_not_of("0123456789", i);
          if (runStart == std::string::npos || runStart >= last) break;
          const auto runEnd = sample.find_first_of("0123456789", runStart);
          if (sample.substr(runStart, runEnd - runStart).find(query_) != std::string::npos) separatorLike = true;
          i = runEnd;
        }
        if (!separatorLike)
          answer = sample.substr(0, first).find(query_) != std::string::npos ||
                   sample.substr(last + 1).find(query_) != std::string::npos;
      }
    }
    auto& stored = symbols_[currency] = answer;
    return stored ? &*stored : nullptr;
  }

  template <class Map, class Key, class Compute>
  static bool remembered(Map& map, const Key& key, Compute compute) {
    if (auto it = map.find(key); it != map.end()) return it->second;
    const bool result = compute();
    map.emplace(key, result);
    return result;
  }

  std::string query_;
  bool displayCoins_;
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> notes_;
  std::unordered_map<const Category*, bool> categories_;
  std::unordered_map<AmountKey, bool, AmountHash> amounts_;
  std::unordered_map<const Currency*, std::optional<bool>> symbols_;
  std::optional<std::string> queryDigits_;
  bool asciiDigits_ = true;
};

// What the search keeps of a matching transaction: the values its row is made of.
struct Match {
  std::int64_t date;
  std::int64_t key;
  std::string id;
  std::optional<std::string> note;
  double amount;
  std::int64_t currency, category, account, sourceLeg, destinationLeg;
  bool isRecurring;
  CategoryType type = CategoryType::other;
};

// Runs `each` over the rows of the transactions whose keys are given, in chunks of keys.
void eachRowOfKeys(Context& ctx, std::vector<std::int64_t> keys, const std::string& columns,
                   const std::function<void(const SqlStatement&)>& each) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  constexpr std::size_t kChunk = 500;
  for (std::size_t from = 0; from < keys.size(); from += kChunk) {
    const std::size_t to = std::min(keys.size(), from + kChunk);
    std::string sql = "key IN (";
    std::vector<SqlValue> params;
    params.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      sql += i == from ? "?" : ", ?";
      params.emplace_back(std::in_place_type<std::int64_t>, keys[i]);
    }
    sql += ")";
    ctx.selectRows<Entry>(columns, Predicate<Entry>{std::move(sql), std::move(params), nullptr}, "", each);
  }
}

// The matching transactions' sections, newest first, judged and drawn from their stored values:
// none of them becomes a record, which at many matches would cost most of the time.
std::vector<EntrySection> matchingSections(SearchMatcher& matcher, Context& ctx) {
  std::vector<Match> found;
  KeyCache<Category> categoryOf(ctx);
  KeyCache<Currency> currencyOf(ctx);
  KeyCache<Account> accountOf(ctx);
  // A NULL link reads as 0, which is what "none" is here. The scan reads only what the matching
  // looks at; the rest of a match's row is read by its key afterwards.
  ctx.selectRows<Entry>("key, date, note, amount, currency, category", std::nullopt, "", [&](const SqlStatement& row) {
    std::optional<std::string_view> note;
    if (!row.isNull(2)) note = row.getTextView(2);
    const double amount = row.getDouble(3);
    if (!matcher.matches(note, categoryOf(row.getInt(5)), amount, currencyOf(row.getInt(4)))) return;
    found.push_back({row.getInt(1),
                     row.getInt(0),
                     {},
                     note ? std::optional<std::string>(*note) : std::nullopt,
                     amount,
                     row.getInt(4),
                     row.getInt(5),
                     0,
                     0,
                     0,
                     false});
  });
  std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.key < b.key; });
  std::vector<std::int64_t> keys;
  keys.reserve(found.size());
  for (const Match& m : found) keys.push_back(m.key);
  eachRowOfKeys(ctx, keys, "key, id, account, entry, inverseEntry, recurring IS NOT NULL, type",
                [&](const SqlStatement& row) {
                  auto it = std::lower_bound(found.begin(), found.end(), row.getInt(0),
                                             [](const Match& m, std::int64_t key) { return m.key < key; });
                  if (it == found.end() || it->key != row.getInt(0)) return;
                  it->id = row.getTextView(1);
                  it->account = row.getInt(2);
                  it->sourceLeg = row.getInt(3);
                  it->destinationLeg = row.getInt(4);
                  it->isRecurring = row.getInt(5) != 0;
                  if (!row.isNull(6)) it->type = categoryTypeFromWord(row.getTextView(6));
                });
  std::sort(found.begin(), found.end(),
            [](const Match& a, const Match& b) { return a.date != b.date ? a.date > b.date : a.key < b.key; });

  std::vector<std::int64_t> legs;
  for (const Match& m : found) {
    if (m.sourceLeg) legs.push_back(m.sourceLeg);
    if (m.destinationLeg) legs.push_back(m.destinationLeg);
  }
  // The account of each leg a match links to; a leg that is not stored is left out.
  std::unordered_map<std::int64_t, std::int64_t> legAccounts;
  legAccounts.reserve(legs.size());
  eachRowOfKeys(ctx, std::move(legs), "key, account",
                [&](const SqlStatement& row) { legAccounts.emplace(row.getInt(0), row.getInt(1)); });
  // A link to a transaction that is gone reads as none, as it does through the records.
  auto legAccount = [&](std::int64_t leg) -> std::optional<const Account*> {
    if (!leg) return std::nullopt;
    auto it = legAccounts.find(leg);
    if (it == legAccounts.end()) return std::nullopt;
    return accountOf(it->second);
  };

  std::vector<EntrySection> sections;
  std::int64_t dayFrom = 0, dayTo = 0;
  for (const Match& m : found) {
    if (sections.empty() || m.date < dayFrom || m.date >= dayTo) {
      // Newest first: a day's transactions come together.
      const Date start = startOfDay(dateFromMicros(m.date));
      dayFrom = microsOf(start);
      dayTo = microsOf(startOfDay(addDays(start, 1)));
      sections.push_back(buildSection(start, {}, nullptr, "search", nullptr));
    }
    RowSource source;
    const auto id = Uuid::parse(m.id);
    source.id = id ? *id : Uuid();
    source.amount = m.amount;
    source.category = categoryOf(m.category);
    source.account = accountOf(m.account);
    source.currency = currencyOf(m.currency);
    source.sourceLegAccount = legAccount(m.sourceLeg);
    source.destinationLegAccount = legAccount(m.destinationLeg);
    if (m.note) source.note = *m.note;
    source.isRecurring = m.isRecurring;
    source.type = m.type;
    sections.back().rows.push_back(buildRow(source));
  }
  return sections;
}

}  // namespace

std::vector<EntrySection> searchEntries(const std::string& query, bool displayCoins, Context& ctx) {
  SearchMatcher matches(lowerCased(query), displayCoins);
  if (!ctx.hasChanges()) return matchingSections(matches, ctx);
  // Unsaved changes are only seen through the records themselves.
  std::vector<Entry*> found = fetchEntriesNewestFirst(ctx);
  std::erase_if(found, [&](const Entry* e) { return !matches(*e); });
  return buildSections(found, nullptr, "search");
}

}  // namespace brellow
