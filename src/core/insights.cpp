/*
 * Turns transactions into period cards, a pie of one month, bars of one year and ranked category
 * rows. A scan fixes its month, year, main currency and budget when it is constructed; add() then
 * filters by the metric, converts the amount, sums it by month and by year, and keeps the
 * transaction if it falls in the chosen month or year. finish() reads those sums and lists, so it
 * belongs after the last add(). buildInsights runs that whole sequence, while periodSlides uses
 * just the summing part. Records are held as plain pointers, so they must stay alive until the
 * results are built.
 */
#include "core/insights.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>

#include "core/money.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/strings.h"

namespace brellow {
namespace {

// Chart positions 0 to 7.
constexpr std::array<std::string_view, 8> kPalette{"violet", "blue",  "red",    "orange",
                                                   "purple", "green", "yellow", "grey"};
// Must stay the position of "grey" in kPalette, because pieChart fills the empty month's slice
// through it.
constexpr std::size_t kGrey = 7;
// One past the palette positions, so the budget point shares no index with a color.
constexpr std::int64_t kBudgetPointIndex = 8;
constexpr std::string_view kGreyWord = "grey";

// A color outside the palette has no position: pieChart still counts its amount in the total, but
// no slice or bar shows it.
std::optional<std::size_t> paletteIndex(std::string_view color) {
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    if (kPalette[i] == color) return i;
  return std::nullopt;
}

Date periodStart(CalendarUnit unit, Date d) { return unit == CalendarUnit::month ? startOfMonth(d) : startOfYear(d); }

Date nextPeriod(CalendarUnit unit, Date start) {
  return unit == CalendarUnit::month ? startOfMonth(addMonths(start, 1)) : startOfYear(addYears(start, 1));
}

// Clamps before narrowing, since casting an out-of-range 64-bit index could give an unrelated
// offset. Half the int range leaves headroom for arithmetic on the result.
int clampedOffset(std::int64_t index) {
  return static_cast<int>(
      std::clamp<std::int64_t>(index, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

// Consecutive calendar periods: period i runs from starts[i] to the next start, the last one to `end`.
struct Periods {
  std::vector<Date> starts;
  Date end{};

  // Each period whose start is not after `last`.
  Periods(CalendarUnit unit, Date first, Date last) {
    Date s = periodStart(unit, first);
    while (s <= last) {
      starts.push_back(s);
      const Date next = nextPeriod(unit, s);
      if (next <= s) break;  // the calendar gave up; never loop on the spot
      s = next;
    }
    // Normally s is now the first start beyond `last`, which closes the final period. From January
    // to 10 March the starts are 1 January, 1 February and 1 March, and the end is 1 April.
    end = s;
  }
  // `count` periods from `first`'s period.
  Periods(CalendarUnit unit, Date first, std::size_t count) {
    Date s = periodStart(unit, first);
    for (std::size_t i = 0; i < count; ++i) {
      starts.push_back(s);
      const Date next = nextPeriod(unit, s);
      if (next <= s) break;
      s = next;
    }
    end = s;
  }

  // upper_bound finds the first start after d, so the period holding d is the one before it. With
  // starts on 1 January, 1 February and 1 March, 10 February finds position 2 and returns 1; 1
  // February itself also returns 1.
  std::optional<std::size_t> indexOf(Date d) const {
    // Without the check against the first start, an earlier date would find position 0 and the
    // subtraction below would wrap around.
    if (starts.empty() || d < starts.front() || d >= end) return std::nullopt;
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), d) - starts.begin() - 1);
  }
};

// The months of the date's year that have begun by now, all of them for a past year.
int budgetMonths(Date date) {
  const Date yearStart = startOfYear(date);
  // With now on 15 March, the current year is cut at now and three month starts lie before it,
  // giving 3. A past year is cut at its own end and gives 12; a year that has not begun gives 0.
  const Date e = std::min(now(), nextPeriod(CalendarUnit::year, yearStart));
  int months = 0;
  for (Date m = yearStart; m < e;) {
    ++months;
    const Date next = nextPeriod(CalendarUnit::month, m);
    if (next <= m) break;
    m = next;
  }
  return months;
}

// The code and symbol style used to label sums; without a main currency they are US dollars with
// the standard symbol.
struct MainMoney {
  std::string code;
  bool isShortSymbol = false;
  explicit MainMoney(const Currency* main)
      : code(main ? main->code() : std::string(kFallbackCurrencyCode)), isShortSymbol(main && main->isShortSymbol()) {}
};

// Amounts in the main currency summed by period, from the first entry's period to the current one.
class PeriodSums {
 public:
  // A start in the future is pulled back to now, so the current period is still there. sums_ takes
  // its size from periods_ and the two share indexes.
  PeriodSums(CalendarUnit unit, Date start) : unit_(unit), periods_(unit, std::min(start, now()), now()) {
    sums_.assign(periods_.starts.size(), 0);
  }

  // Dates before the first period or after the current one match nothing and are dropped, so a
  // transaction dated next month adds to no monthly card.
  void add(Date d, double amount) {
    if (auto i = periods_.indexOf(d)) sums_[*i] += amount;
  }

  std::vector<StatsState> slides(const MainMoney& money, const Budget* budget) const {
    const Date currentYear = startOfYear(now());
    const auto n = static_cast<std::int64_t>(sums_.size());
    std::vector<StatsState> out;
    out.reserve(sums_.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const Date start = periods_.starts[static_cast<std::size_t>(i)];
      StatsState card;
      // Counts back from the current period: three periods get the ids -2, -1 and 0.
      card.id = i - (n - 1);
      if (unit_ == CalendarUnit::year) {
        card.title = formatSkeleton(start, "y");
      } else {
        std::string title = upperFirst(formatSkeleton(start, "LLLL"));
        // Months of earlier years carry the year, since the same month name can appear on several
        // cards.
        if (start < currentYear) title += " " + formatSkeleton(start, "y");
        card.title = std::move(title);
      }
      card.amount = sums_[static_cast<std::size_t>(i)];
      card.currencyCode = money.code;
      card.isShortSymbol = money.isShortSymbol;
      if (budget) {
        // A year's plan covers only its begun months, so the current year is not measured against
        // twelve months of budget.
        const double planned = unit_ == CalendarUnit::month ? budget->amount() : yearlyBudget(start, budget->amount());
        // What is left of the plan, negative once overspent: 300 planned and 350 spent give -50.
        card.subtitle = planned - card.amount;
      }
      card.subtitleOpacity = 1.0;
      card.isLink = true;
      out.push_back(std::move(card));
    }
    return out;
  }

 private:
  CalendarUnit unit_;
  Periods periods_;
  std::vector<double> sums_;
};

// One counted transaction of the chosen month or year, its amount in the main currency.
struct Counted {
  Date date;
  double amount;
  // Not owned. Null when there is no category record, which colorOf and categoryRows both handle.
  const Category* category;
};

std::string_view colorOf(const Counted& c) { return c.category ? std::string_view(c.category->color()) : kGreyWord; }

// Sums by color, not by category, so two categories of the same color share a slice. Every palette
// color gets a point, in palette order, even at zero.
std::vector<ChartPoint> pieChart(const std::vector<Counted>& month, const Budget* budget) {
  double total = 0;
  std::array<double, kPalette.size()> byColor{};
  for (const auto& c : month) {
    total += c.amount;
    if (auto i = paletteIndex(colorOf(c))) byColor[*i] += c.amount;
  }
  if (total == 0) byColor[kGrey] = 1;  // an empty month draws as a full grey circle
  std::vector<ChartPoint> points;
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    points.push_back({static_cast<std::int64_t>(i), byColor[i], std::string(kPalette[i])});
  // The unspent part of the budget, held at zero when overspent: 500 against 350 spent gives 150,
  // against 600 spent gives 0.
  if (budget) points.push_back({kBudgetPointIndex, std::max(budget->amount() - total, 0.0), "budget"});
  return points;
}

// Returns 12 times 8, or 96, points: all colors of the first month, then those of the next, with
// zeros included.
std::vector<ChartPoint> barChart(const std::vector<Counted>& year, Date yearStart) {
  constexpr std::size_t kMonths = 12;
  const Periods months(CalendarUnit::month, yearStart, kMonths);
  std::array<std::array<double, kPalette.size()>, kMonths> values{};
  for (const auto& c : year) {
    const auto m = months.indexOf(c.date);
    const auto color = paletteIndex(colorOf(c));
    if (m && *m < kMonths && color) values[*m][*color] += c.amount;
  }
  std::vector<ChartPoint> points;
  points.reserve(kMonths * kPalette.size());
  for (std::size_t m = 0; m < kMonths; ++m)
    for (std::size_t i = 0; i < kPalette.size(); ++i)
      points.push_back({static_cast<std::int64_t>(m), values[m][i], std::string(kPalette[i])});
  return points;
}

// Rows by category, largest first; `budgetMonths` scales a category's monthly budget to the period.
std::vector<RowState> categoryRows(const std::vector<Counted>& items, int budgetMonths, const MainMoney& money,
                                   bool displayCoins) {
  struct Group {
    const Category* category;
    double total = 0;
    std::int64_t count = 0;
  };
  // Groups are reached by position rather than by a stored pointer, because push_back may move
  // them.
  std::vector<Group> groups;
  std::map<std::optional<Uuid>, std::size_t> byId;
  for (const auto& c : items) {
    const std::optional<Uuid> id = c.category ? std::optional<Uuid>(c.category->id()) : std::nullopt;
    // The offered position is the one push_back is about to fill; for an id already present,
    // try_emplace leaves the old position in place. The empty optional is the key shared by
    // transactions without a category record.
    auto [it, added] = byId.try_emplace(id, groups.size());
    if (added) groups.push_back({c.category});
    Group& g = groups[it->second];
    g.total += c.amount;
    ++g.count;
  }

  static const Uuid undefinedId = *Uuid::parse(kUndefinedCategoryId);
  std::vector<RowState> rows;
  rows.reserve(groups.size());
  for (const auto& g : groups) {
    RowState row;
    if (const Category* cat = g.category) {
      row.id = cat->id();
      row.color = cat->color();
      row.icon = cat->icon();
      row.label = cat->name();
      if (cat->budget()) {
        const double planned = *cat->budget() * budgetMonths;
        // The share of the budget used: 50 a month over 6 months plans 300, so a total of 150
        // gives 0.5. A plan of zero leaves the field unset and avoids dividing by zero.
        if (planned > 0) row.budget = g.total / planned;
      }
    } else {
      row.id = undefinedId;
      row.color = std::string(kGreyWord);
      row.icon = "🪧";
      row.label = localized("Undefined");
    }
    row.rawValue = g.total;
    row.value = moneyText(g.total, money.code, money.isShortSymbol, displayCoins);
    row.counter = g.count;
    row.isInactive = false;
    rows.push_back(std::move(row));
  }
  // A stable sort keeps equal totals in the order their categories first appeared in the items.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RowState& a, const RowState& b) { return a.rawValue > b.rawValue; });
  return rows;
}

const Budget* firstBudget(Context& ctx) {
  try {
    return fetchMonthlyBudget(ctx);
  } catch (const StoreError&) {
    return nullptr;  // an unreadable budget counts as none
  }
}

// `metricPredicate` on a transaction's values, with the store's reading of its links: a link to
// a record that does not exist is still set (an account that is not inactive, a category of no type).
bool countsFor(const EntryValues& v, CategoryType type, KeyCache<Account>& accountOf, KeyCache<Category>& categoryOf) {
  if (v.account != 0) {
    const Account* a = accountOf(v.account);
    if (a && !a->isActive()) return false;
  }
  // A linked category decides by its kind alone, so a transaction whose own type is expense still
  // counts as income under an income category. The type matters only when the category key is 0.
  if (v.category != 0) {
    const Category* c = categoryOf(v.category);
    return c && c->kind() == type;
  }
  const KindFacts kind{std::nullopt, v.sourceLeg != 0 || v.destinationLeg != 0, v.type};
  return type == CategoryType::expense ? isExpenseLike(kind) : shownKind(kind) == EntryType::income;
}

}  // namespace

// The store's form of the rule that countsFor applies to values. Change both together, or a store
// query and the scan would count different transactions.
Predicate<Entry> metricPredicate(Metric metric) {
  auto kind = metric == Metric::income ? EntryWhere::isIncome() : EntryWhere::isExpenseLike();
  return EntryWhere::accountIsNoneOrActive() && kind;
}

// Members are initialized in declaration order and several build on earlier ones: money on main,
// start on current, the period bounds on current, the sums on start. Keep that order when adding
// or moving fields.
struct InsightsScan::State {
  State(Metric metric, std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx, const AppPreferences& prefs)
      : yearlyIndex(yearlyIndex),
        monthlyIndex(monthlyIndex),
        displayCoins(prefs.displayCoinsForBuilders()),
        main(mainCurrency(ctx)),
        money(main),
        type(categoryTypeOf(metric)),
        budget(firstBudget(ctx)),
        current(now()),
        start(oldestDate(ctx, current)),
        monthStart(periodStart(CalendarUnit::month, addMonths(startOfMonth(current), clampedOffset(monthlyIndex)))),
        monthEnd(nextPeriod(CalendarUnit::month, monthStart)),
        yearStart(periodStart(CalendarUnit::year, addYears(startOfYear(current), clampedOffset(yearlyIndex)))),
        yearEnd(nextPeriod(CalendarUnit::year, yearStart)),
        monthSums(CalendarUnit::month, start),
        yearSums(CalendarUnit::year, start),
        currencyOf(ctx),
        categoryOf(ctx),
        accountOf(ctx) {}

  // Looks at the oldest transaction of any kind, so the cards can begin with periods in which this
  // metric counts nothing. Unlike firstBudget, it lets a StoreError through.
  static Date oldestDate(Context& ctx, Date current) {
    auto oldest = ctx.fetch<Entry>({std::nullopt, {EntrySort::dateAscending()}, 1});
    return oldest.empty() ? current : oldest.front()->date();
  }

  std::int64_t yearlyIndex;
  std::int64_t monthlyIndex;
  bool displayCoins;
  const Currency* main;
  MainMoney money;
  CategoryType type;
  const Budget* budget;
  Date current;
  Date start;
  // The chosen periods include their start and exclude their end. Index 0 is the current period
  // and -1 the one before.
  Date monthStart;
  Date monthEnd;
  Date yearStart;
  Date yearEnd;
  // Period sums for the cards, and the chosen month's and year's transactions for the charts and rows.
  PeriodSums monthSums;
  PeriodSums yearSums;
  std::vector<Counted> month;
  std::vector<Counted> year;
  KeyCache<Currency> currencyOf;
  KeyCache<Category> categoryOf;
  KeyCache<Account> accountOf;
  // Set by any counted transaction whatever its date, so it can be true while the chosen month is
  // empty.
  bool hasEntries = false;
};

InsightsScan::InsightsScan(Metric metric, std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx,
                           const AppPreferences& prefs)
    : s_(std::make_unique<State>(metric, yearlyIndex, monthlyIndex, ctx, prefs)) {}

InsightsScan::~InsightsScan() = default;

void InsightsScan::add(const EntryValues& v) {
  State& s = *s_;
  // The metric's rule judged here on the values rather than by the store for every row: the
  // accounts and categories it looks at are a handful, and the scan stays on the narrow index.
  if (!countsFor(v, s.type, s.accountOf, s.categoryOf)) return;
  s.hasEntries = true;
  // Converting here lets the sums, charts and rows add amounts directly in one currency.
  const double amount = convert(v.amount, s.currencyOf(v.currency), s.main);
  s.monthSums.add(v.date, amount);
  s.yearSums.add(v.date, amount);
  // The two periods are chosen independently, so neither test implies the other: in January,
  // monthly index -1 picks December of last year while yearly index 0 stays on this year.
  const bool inMonth = v.date >= s.monthStart && v.date < s.monthEnd;
  const bool inYear = v.date >= s.yearStart && v.date < s.yearEnd;
  if (!inMonth && !inYear) return;
  const Counted c{v.date, amount, s.categoryOf(v.category)};
  if (inMonth) s.month.push_back(c);
  if (inYear) s.year.push_back(c);
}

// The slides span the whole history, while the chart and rows cover just the chosen period.
Insights InsightsScan::finish() {
  State& s = *s_;
  // The month's and the year's transactions are oldest first (then by key), as everywhere else:
  // they came in that order.
  Insights out;
  out.monthly.index = s.monthlyIndex;
  out.monthly.hasEntries = s.hasEntries;
  out.monthly.slides = s.monthSums.slides(s.money, s.budget);
  out.monthly.chart = pieChart(s.month, s.budget);
  out.monthly.rows = categoryRows(s.month, 1, s.money, s.displayCoins);

  out.yearly.index = s.yearlyIndex;
  out.yearly.hasEntries = s.hasEntries;
  out.yearly.slides = s.yearSums.slides(s.money, s.budget);
  out.yearly.chart = barChart(s.year, s.yearStart);
  // Monthly category budgets are scaled by the begun months of the chosen year; the monthly rows
  // above use a factor of 1.
  out.yearly.rows = categoryRows(s.year, budgetMonths(s.yearStart), s.money, s.displayCoins);
  return out;
}

Insights buildInsights(Metric metric, std::int64_t yearlyIndex, std::int64_t monthlyIndex, Context& ctx,
                       const AppPreferences& prefs) {
  InsightsScan scan(metric, yearlyIndex, monthlyIndex, ctx, prefs);
  scanEntryValuesByDate(ctx, std::nullopt, [&](const EntryValues& v) { scan.add(v); });
  return scan.finish();
}

// Applies no metric or account check, so the caller must pass the entries it wants counted, none
// of them null. Entries outside the covered periods are left out.
std::vector<StatsState> periodSlides(CalendarUnit unit, Date start, const std::vector<Entry*>& entries,
                                     const Currency* main, const Budget* budget) {
  PeriodSums sums(unit, start);
  for (const Entry* e : entries) sums.add(e->date(), amountIn(*e, main));
  return sums.slides(MainMoney(main), budget);
}

// An amount of 100 gives 300 in mid-March of the current year and 1200 for a past year.
double yearlyBudget(Date date, double monthlyAmount) { return monthlyAmount * budgetMonths(date); }

}  // namespace brellow
