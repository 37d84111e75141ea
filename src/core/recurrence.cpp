#include "core/recurrence.h"

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/money.h"
#include "platform/calendar.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "records/records.h"

namespace brellow {

std::string displayName(Recurring r) {
  switch (r) {
    case Recurring::weekly:
      return localized("Weekly");
    case Recurring::biweekly:
      return localized("Biweekly");
    case Recurring::monthly:
      return localized("Monthly");
    case Recurring::quarterly:
      return localized("Quarterly");
    case Recurring::yearly:
      return localized("Yearly");
  }
  return {};
}

std::string shortLabel(Period p) {
  switch (p) {
    case Period::weekly:
      return localized("1W");
    case Period::monthly:
      return localized("1M");
    case Period::quarterly:
      return localized("1Q");
    case Period::yearly:
      return localized("1Y");
    case Period::all:
      return localized("All");
  }
  return {};
}

Date nextOccurrence(Date date, const std::optional<std::string>& recurring) {
  if (!recurring) return addYears(date, 1);
  std::string word = *recurring;
  for (auto at = word.find(kExpiredSuffix); at != std::string::npos; at = word.find(kExpiredSuffix, at)) {
    word.erase(at, kExpiredSuffix.size());
  }
  if (word == "weekly") return addDays(date, 7);
  if (word == "biweekly") return addDays(date, 14);
  if (word == "monthly") return addMonths(date, 1);
  if (word == "quarterly") return addMonths(date, 3);
  return addYears(date, 1);
}

Date periodStart(Period period, std::optional<Date> oldestEntryDate) {
  const Date today = startOfToday();
  switch (period) {
    case Period::weekly:
      return addDays(today, -6);
    case Period::monthly:
      return addDays(today, -29);
    case Period::quarterly:
      return addDays(today, -89);
    case Period::yearly:
      return addDays(today, -364);
    case Period::all:
      return oldestEntryDate ? startOfDay(*oldestEntryDate) : today;
  }
  return today;
}

Date periodStart(Period period, Context& ctx) {
  std::optional<Date> oldest;
  if (period == Period::all) {
    try {
      auto first = ctx.fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, 1});
      if (!first.empty()) oldest = first.front()->date();
    } catch (const StoreError&) {
      // An unreadable store has no history to reach back to.
    }
  }
  return periodStart(period, oldest);
}

namespace {

// One more occurrence of the repeating entry moves its account's balance like the entry did:
// by the kind it was booked as, as the editor takes it back when the copy is deleted.
void applyToBalance(const Entry& entry) {
  Account* account = entry.account();
  const auto kind = entry.bookedKind();
  if (!account || (kind != EntryType::expense && kind != EntryType::income)) return;
  const double amount = amountIn(entry, account->currency());
  account->setBalance(account->balance() + (kind == EntryType::income ? amount : -amount));
}

// The repeating transactions that may have a copy due before `horizon`: the others lie less
// than their word's shortest span (a day to spare) before it. Found in the index, so that a
// pass with nothing due reads no transaction.
Predicate<Entry> mayFallDue(Date horizon) {
  struct Span {
    const char* word;
    int days;
  };
  static constexpr Span kSpans[] = {{"biweekly", 14}, {"monthly", 28}, {"quarterly", 89}, {"yearly", 365}};
  constexpr int kShortest = 7;  // weekly, and what other words (suffixed or unknown) come to at least
  auto bound = [&](int days) { return addDays(horizon, 1 - days); };
  // One bound chosen per row: terms of their own would let the planner walk the date index.
  std::string sql = "recurring IS NOT NULL AND date < CASE recurring";
  std::vector<SqlValue> params;
  for (const Span& s : kSpans) {
    sql += std::string(" WHEN '") + s.word + "' THEN ?";
    params.emplace_back(microsOf(bound(s.days)));
  }
  sql += " ELSE ? END";
  params.emplace_back(microsOf(bound(kShortest)));
  std::vector<std::pair<std::string, Date>> spans;
  for (const Span& s : kSpans) spans.emplace_back(s.word, bound(s.days));
  const Date shortest = bound(kShortest);
  return {sql, params, [spans, shortest](const Entry& e) {
            if (!e.recurring()) return false;
            for (const auto& [word, before] : spans)
              if (*e.recurring() == word) return e.date() < before;
            return e.date() < shortest;
          }};
}

// A copy's identity comes from its repeating transaction and its date, so that devices that
// materialise the same occurrence make the same record.
std::shared_ptr<Entry> repetitionOf(const Entry& repeating) {
  if (repeating.id().isNil()) return Entry::create();
  const Uuid id = Uuid::named(repeating.id(), std::to_string(microsOf(repeating.date())));
  auto copy = std::make_shared<Entry>(keyFromUuid(id));
  copy->setId(id);
  return copy;
}

void materialize(Context& ctx) {
  const Date horizon = startOfTomorrow();
  std::vector<std::shared_ptr<Entry>> copies;
  std::set<std::int64_t> made;
  for (Entry* entry : ctx.fetch(FetchDescriptor<Entry>{mayFallDue(horizon), {}, {}})) {
    if (const Account* account = entry->account(); account && !account->isActive()) continue;
    Date t = startOfDay(entry->date());
    if (t >= horizon) continue;
    for (;;) {
      const Date next = nextOccurrence(t, entry->recurring());
      // A date the calendar cannot move on would walk forever.
      if (next <= t || next >= horizon) break;
      t = next;
      auto copy = repetitionOf(*entry);
      if (!made.insert(copy->storeKey()).second) copy = Entry::create();
      if (ctx.object(RecordType::entry, copy->storeKey())) {
        // Made on another device and taken in here: its balance change came with it.
        entry->setDate(t);
        continue;
      }
      copy->setAmount(entry->amount());
      copy->setDate(entry->date());
      copy->setNote(entry->note());
      copy->setCurrency(entry->currency());
      copy->setAccount(entry->account());
      copy->setCategory(entry->category());
      copy->setType(entry->type());
      applyToBalance(*entry);
      entry->setDate(t);
      copies.push_back(std::move(copy));
    }
  }
  for (const auto& copy : copies) ctx.insert(copy);
  ctx.save();
}

}  // namespace

void materializeRecurringEntries(Container& container) {
  try {
    auto ctx = container.newContext();
    materialize(*ctx);
  } catch (const std::exception& e) {
    logLine(std::string("Failed iterating recurring entries: ") + e.what());
  }
}

}  // namespace brellow
