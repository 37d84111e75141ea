/*
 * Builds the recurrings screen from the repeating entries whose booked kind matches the chosen
 * metric. One pass over them adds up their amounts by repetition word and notes each next due
 * date; the sums then become a yearly or monthly figure, and the dates sort the entries into up to
 * three sections. Each row starts as a feed row and has its icon, label and sublabel replaced.
 * Nothing here writes to the store.
 */
#include "core/recurrings.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/balance_feed.h"
#include "core/money.h"
#include "core/recurrence.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

constexpr std::string_view kAnnual = "annual";

// What the repeating entries of each exact word add up to, in the main currency.
struct WordSums {
  double yearly = 0, quarterly = 0, monthly = 0, biweekly = 0, weekly = 0;

  // The entry must have a recurrence word, since it is dereferenced unchecked. A word that matches
  // none of the five exactly, such as one with the expiry suffix, adds nothing to the totals.
  void add(const Entry& e, const Currency* main) {
    const std::string& w = *e.recurring();
    const double a = amountIn(e, main);
    if (w == "yearly")
      yearly += a;
    else if (w == "quarterly")
      quarterly += a;
    else if (w == "monthly")
      monthly += a;
    else if (w == "biweekly")
      biweekly += a;
    else if (w == "weekly")
      weekly += a;
  }
  // Weekly and biweekly sums go through a daily rate: 70 a week is 10 a day, so 3650 a year.
  double annual() const { return yearly + 4 * quarterly + 12 * monthly + 365 * (biweekly / 14 + weekly / 7); }
  // A month counts as 30 days here, so the same 70 a week gives 300, and twelve of these fall
  // short of `annual()`.
  double monthlySpan() const { return yearly / 12 + quarterly / 3 + monthly + 30 * (biweekly / 14 + weekly / 7); }
};

EntrySection dueSection(const char* name, Date date, std::vector<EntryRow> rows) {
  EntrySection s;
  // The id keeps the untranslated name, so it doesn't change with the locale as the label does.
  s.id = name;
  s.label = localized(name);
  s.date = date;
  s.rows = std::move(rows);
  return s;
}

}  // namespace

RecurringsState buildRecurrings(Context& ctx, const AppPreferences& prefs) {
  const EntryType kind = prefs.metric() == Metric::income ? EntryType::income : EntryType::expense;
  const Currency* main = fetchMainCurrency(ctx);

  struct Due {
    Date next;
    Entry* entry;
  };
  std::vector<Due> due;
  WordSums sums;
  for (Entry* e : fetchRepeatingEntries(ctx)) {
    // Booked as the metric's kind: by its category, or by the type it kept when its category went.
    if (e->bookedKind() != kind) continue;
    sums.add(*e, main);
    due.push_back({nextOccurrence(e->date(), e->recurring()), e});
  }

  RecurringsState state;
  state.period = prefs.recurringPeriod();
  state.stats.title = localized("Yearly");
  // Any period other than "annual" shows the monthly figure.
  state.stats.amount = state.period == kAnnual ? sums.annual() : sums.monthlySpan();
  state.stats.currencyCode = main ? main->code() : std::string(kFallbackCurrencyCode);
  state.stats.isShortSymbol = main && main->isShortSymbol();

  // Stable, so entries due on the same date keep the order they were fetched in.
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.next < b.next; });
  const Date today = startOfToday();
  const int weekday = dateParts(today).weekday;
  // Lands 1 to 7 days ahead, never on today: weekday 1 gives 1, weekday 2 gives 7, weekday 7 gives
  // 2.
  const Date nextWeek = addDays(today, (8 - weekday) % 7 + 1);
  const Date weekAfter = addDays(nextWeek, 7);
  std::vector<EntryRow> thisWeekRows, nextWeekRows, laterRows;
  for (const Due& d : due) {
    // Only upper bounds are tested, so an overdue date joins the first group, and one exactly on
    // `nextWeek` the second.
    auto& rows = d.next < nextWeek ? thisWeekRows : d.next < weekAfter ? nextWeekRows : laterRows;
    rows.push_back(recurringRow(*d.entry));
  }
  if (!thisWeekRows.empty()) state.sections.push_back(dueSection("This Week", today, std::move(thisWeekRows)));
  if (!nextWeekRows.empty()) state.sections.push_back(dueSection("Next Week", nextWeek, std::move(nextWeekRows)));
  if (!laterRows.empty()) state.sections.push_back(dueSection("Later", now(), std::move(laterRows)));
  return state;
}

EntryRow recurringRow(const Entry& entry) {
  // The feed row already carries the id and the amount as shown.
  EntryRow r = buildRow(entry);
  const Category* category = entry.category();
  r.icon = category ? category->icon() : "🪧";
  if (entry.note())
    r.label = *entry.note();
  else
    r.label = category ? category->name() : localized("Undefined");
  r.isRecurring = true;
  r.isTransfer = false;

  const Date next = nextOccurrence(entry.date(), entry.recurring());
  if (isTomorrow(next)) {
    r.sublabel = relativeDateText(next);
  } else {
    // A little past the current time of day, so that whole days are counted.
    const Date current = now();
    // At 14:20, a midnight three days on is only 2 days 9:40 away; adding 15 hours makes it 3 days
    // 0:40.
    r.sublabel = relativeTimeText(next + std::chrono::hours(dateParts(current).hour + 1), current);
  }
  return r;
}

}  // namespace brellow
