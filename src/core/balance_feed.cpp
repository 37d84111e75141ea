/*
 * Turns stored transactions into the balance screen's state: chart sums on one side, day sections
 * of rows on the other. Both start from the selected account and currency resolved from the
 * preferences. The charts are fed value by value through a scan that must run oldest first and be
 * finished once the last value is in; the rows are fetched separately, newest first, so a row
 * limit leaves the charts untouched. Rows are grouped by calendar day, totalled per day, and
 * reduced to plain values before drawing, so records and raw stored values share one row builder.
 */
#include "core/balance_feed.h"

#include <algorithm>
#include <unordered_map>

#include "core/balance_charts.h"
#include "core/money.h"
#include "core/recurrence.h"
#include "platform/calendar.h"
#include "platform/date_text.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr std::string_view kMissingIcon = "🪧";

// `selected` null means the feed of all accounts. `currency` can be null too when there is no main
// currency, so its users must cope with that.
struct FeedSource {
  Account* selected = nullptr;
  const Currency* currency = nullptr;
  std::vector<Account*> activeAccounts;
};

// The selected account among the active ones, and the currency the feed is shown in.
FeedSource resolveFeed(Context& ctx, const AppPreferences& prefs) {
  FeedSource source;
  const auto selectedId = prefs.selectedAccountId();
  const Currency* main = fetchMainCurrency(ctx);
  source.activeAccounts = fetchActiveAccounts(ctx);
  // An id that matches no active account leaves `selected` null, so a deactivated or deleted
  // choice falls back to the all-accounts feed.
  if (selectedId) {
    for (Account* a : source.activeAccounts) {
      if (a->id().toString() == *selectedId) {
        source.selected = a;
        break;
      }
    }
  }
  source.currency = source.selected && source.selected->currency() ? source.selected->currency() : main;
  return source;
}

// With a selection, an entry without an account is left out, as null differs from the selected
// pointer; without one it is kept, and only entries of inactive accounts are dropped.
bool belongsToFeed(const Account* account, const Account* selected) {
  if (selected) return account == selected;
  return !account || account->isActive();
}

std::vector<Entry*> keepFeed(std::vector<Entry*> entries, const Account* selected) {
  std::erase_if(entries, [selected](const Entry* e) { return !belongsToFeed(e->account(), selected); });
  return entries;
}

std::string_view feedKind(const Account* selected) { return selected ? "account" : "balance"; }

// The newest transactions of the feed, `limit` of them after the account filter.
std::vector<Entry*> feedRows(const FeedSource& source, std::optional<std::int64_t> limit, Context& ctx) {
  FetchDescriptor<Entry> d;
  d.predicate = source.selected ? EntryWhere::accountIs(source.selected) : EntryWhere::accountIsNoneOrActive();
  d.sortBy = {EntrySort::dateDescending()};
  // Clamped before the cast: a negative limit would otherwise wrap to a huge unsigned count.
  if (limit) d.fetchLimit = static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0));
  return ctx.fetch(d);
}

// The destination leg of a transfer: the all-accounts feed shows the transfer by its source leg.
bool isDestinationLeg(const Entry& e) { return e.entry() && !e.inverseEntry(); }

}  // namespace

// Members are initialised in declaration order, so `source` must stay declared before `sums`,
// whose constructor argument reads it.
struct BalanceScan::State {
  State(Context& ctx, const AppPreferences& prefs)
      : ctx(ctx),
        source(resolveFeed(ctx, prefs)),
        sums(source.selected != nullptr),  // transfers only move money between the accounts shown together
        currencyOf(ctx),
        categoryOf(ctx),
        accountOf(ctx) {}
  Context& ctx;
  FeedSource source;
  ChartSums sums;
  KeyCache<Currency> currencyOf;
  KeyCache<Category> categoryOf;
  KeyCache<Account> accountOf;
};

BalanceScan::BalanceScan(Context& ctx, const AppPreferences& prefs) : s_(std::make_unique<State>(ctx, prefs)) {}

// Defined here because `unique_ptr` needs the complete `State` to destroy it, and the header only
// declares that type.
BalanceScan::~BalanceScan() = default;

void BalanceScan::add(const EntryValues& v) {
  State& s = *s_;
  if (!belongsToFeed(s.accountOf(v.account), s.source.selected)) return;
  const Category* category = s.categoryOf(v.category);
  // A link to either leg marks a transfer. Zero stands for no link, and a non-zero `sourceLeg`
  // means this entry is the destination leg.
  const KindFacts kind{category ? std::optional<CategoryType>(category->kind()) : std::nullopt,
                       v.sourceLeg != 0 || v.destinationLeg != 0, v.type};
  const double amount = signedAmount(v.amount, s.currencyOf(v.currency), kind, v.sourceLeg != 0, s.source.currency);
  s.sums.add({microsOf(v.date), amount}, v.sourceLeg != 0 || v.destinationLeg != 0);
}

BalanceState BalanceScan::finish(std::optional<std::int64_t> rowLimit) {
  State& s = *s_;
  BalanceState state;
  state.charts = s.sums.charts(balanceStats(s.source.selected, s.source.activeAccounts, s.source.currency));
  state.rowLimit = rowLimit;
  state.sections = buildSections(feedRows(s.source, rowLimit, s.ctx), s.source.currency, feedKind(s.source.selected));
  return state;
}

BalanceState buildBalance(std::optional<std::int64_t> rowLimit, Context& ctx, const AppPreferences& prefs) {
  BalanceScan scan(ctx, prefs);
  // No start date is given: the scan covers the whole store, whatever `rowLimit` says.
  scanEntryValuesByDate(ctx, std::nullopt, [&](const EntryValues& v) { scan.add(v); });
  return scan.finish(rowLimit);
}

// Rebuilds the feed from its newest entry instead of returning only the new rows, since a day may
// straddle two pages. A count of 20 gives a limit of 40, a negative one gives 20; the returned
// limit is the count to pass next time.
FeedPage addFeedRows(std::int64_t currentCount, Context& ctx, const AppPreferences& prefs) {
  const std::int64_t limit = std::max<std::int64_t>(currentCount, 0) + kFeedPageSize;
  const FeedSource source = resolveFeed(ctx, prefs);
  const auto entries = feedEntries(source.selected, limit, ctx);
  return {buildSections(entries, source.currency, feedKind(source.selected)), limit};
}

std::vector<Entry*> feedEntries(const Account* selected, std::optional<std::int64_t> limit, Context& ctx) {
  std::optional<std::size_t> fetchLimit;
  if (limit) fetchLimit = static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0));
  // The limit counts the store's newest transactions before the account filter.
  return keepFeed(fetchEntriesNewestFirst(ctx, std::nullopt, std::nullopt, fetchLimit), selected);
}

std::vector<EntrySection> buildSections(const std::vector<Entry*>& entries, const Currency* currency,
                                        std::string_view kind) {
  const bool balance = kind == "balance";
  struct Day {
    Date start;
    std::vector<Entry*> shown;
    std::vector<Entry*> all;
  };
  std::vector<Day> days;
  std::unordered_map<std::int64_t, std::size_t> dayAt;
  // Neighbouring entries mostly share a day, so the calendar is asked once per day, not per entry.
  std::int64_t dayFrom = 0, dayTo = 0;
  std::size_t at = 0;
  for (Entry* e : entries) {
    const std::int64_t t = microsOf(e->date());
    // `dayFrom` and `dayTo` bound the current day, half-open, so an entry at midnight opens the
    // next day.
    if (days.empty() || t < dayFrom || t >= dayTo) {
      const Date start = startOfDay(e->date());
      dayFrom = microsOf(start);
      // The end comes from the calendar, not from adding 24 hours, because a day with a clock
      // change is shorter or longer.
      dayTo = microsOf(startOfDay(addDays(start, 1)));
      // An entry that returns to an earlier day finds its existing slot, so input out of date
      // order still gives one section per day.
      auto [it, added] = dayAt.try_emplace(dayFrom, days.size());
      if (added) days.push_back({start, {}, {}});
      at = it->second;
    }
    // `all` keeps both legs of a transfer for the day's total, while `shown` drops the destination
    // leg so that the transfer appears once.
    if (balance) days[at].all.push_back(e);
    if (!balance || !isDestinationLeg(*e)) days[at].shown.push_back(e);
  }

  std::vector<EntrySection> sections;
  sections.reserve(days.size());
  for (const Day& d : days) {
    // A day holding nothing but destination legs has no row to show, so it gets no section.
    if (d.shown.empty()) continue;
    sections.push_back(buildSection(d.start, d.shown, balance ? &d.all : nullptr, kind, currency));
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const EntrySection& a, const EntrySection& b) { return a.date > b.date; });
  return sections;
}

// `kind` picks the total: gross for the "expense" and "income" lists, net for the two feeds. Any
// other kind, such as "search", keeps the default amount and currency fields. `unfiltered`, when
// given, replaces `entries` for the net total only, not for the rows.
EntrySection buildSection(Date day, const std::vector<Entry*>& entries, const std::vector<Entry*>* unfiltered,
                          std::string_view kind, const Currency* currency) {
  EntrySection s;
  s.label = dayLabel(day);
  s.id = s.label + std::string(kind);
  s.date = day;
  const bool listKind = kind == "expense" || kind == "income";
  const bool feedKind = kind == "balance" || kind == "account";
  if (listKind) {
    const double total = grossTotal(entries, currency);
    s.amount = total;
    s.isPositive = kind == "income" && total > 0;
  } else if (feedKind) {
    const double total = netTotal(unfiltered ? *unfiltered : entries, currency);
    s.amount = total;
    s.isPositive = total > 0;
  }
  if (listKind || feedKind) {
    s.currencyCode = currency ? currency->code() : std::string(kFallbackCurrencyCode);
    s.isShortSymbol = currency && currency->isShortSymbol();
  }
  s.rows.reserve(entries.size());
  for (const Entry* e : entries) s.rows.push_back(buildRow(*e));
  return s;
}

EntryRow buildRow(const Entry& entry) {
  RowSource source;
  source.id = entry.id();
  source.amount = entry.amount();
  source.category = entry.category();
  source.account = entry.account();
  source.currency = entry.currency();
  // The optional is set even if the leg has no account: its presence marks the transfer, and the
  // pointer inside may be null.
  if (const Entry* s = entry.entry()) source.sourceLegAccount = s->account();
  if (const Entry* d = entry.inverseEntry()) source.destinationLegAccount = d->account();
  if (entry.note()) source.note = *entry.note();
  source.isRecurring = entry.recurring().has_value();
  if (entry.type()) source.type = categoryTypeFromWord(*entry.type());
  return buildRow(source);
}

EntryRow buildRow(const RowSource& entry) {
  EntryRow r;
  r.id = entry.id;
  // Tests whether the optionals are set, not the pointers they hold.
  r.isTransfer = entry.sourceLegAccount || entry.destinationLegAccount;
  const Category* category = entry.category;

  if (r.isTransfer) {
    // Both legs show the source account's icon: the destination leg reads it through its link, the
    // source leg uses its own account. For a transfer from A to B without note or category, both
    // rows get A's icon and B's name.
    const Account* sourceAccount = entry.sourceLegAccount.value_or(nullptr);
    const Account* iconAccount = sourceAccount ? sourceAccount : entry.account;
    r.icon = iconAccount ? iconAccount->icon() : std::string(kMissingIcon);
  } else {
    r.icon = category ? category->icon() : std::string(kMissingIcon);
  }

  if (entry.note) {
    r.label = std::string(*entry.note);
  } else if (category) {
    r.label = category->name();
  } else {
    // A source leg whose destination has no account is labelled "Undefined" and does not fall back
    // to its own account.
    const Account* named = entry.destinationLegAccount ? *entry.destinationLegAccount : entry.account;
    r.label = named ? named->icon() + " " + named->name() : localized("Undefined");
  }

  r.isRecurring = entry.isRecurring;
  const KindFacts kind{category ? std::optional<CategoryType>(category->kind()) : std::nullopt, r.isTransfer,
                       entry.type};
  // The entry's own currency is passed as the target as well, since only the sign matters here;
  // `number` keeps the stored amount unconverted.
  r.isPositive =
      signedAmount(entry.amount, entry.currency, kind, entry.sourceLegAccount.has_value(), entry.currency) > 0;
  r.number = entry.amount;
  const Currency* currency = entry.currency;
  r.currencyCode = currency ? currency->code() : std::string(kFallbackCurrencyCode);
  r.isShortSymbol = currency && currency->isShortSymbol();
  return r;
}

}  // namespace brellow
