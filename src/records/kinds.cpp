/*
 * Converts the record enums to words and back, and decides which kind an entry counts as. fromWord
 * compares against word() itself, so both directions share one spelling. bookedKind() weighs the
 * facts, shownKind() fills its gap with expense, and isExpenseLike() relies on shownKind() only
 * when there is no category.
 */
#include "records/kinds.h"

namespace brellow {
namespace {

template <class E, std::size_t N>
std::optional<E> fromWord(const std::array<E, N>& all, std::string_view w) {
  // The match is exact and case-sensitive, and only values listed in `all` can be found: an
  // enumerator left out of that array has a word that does not parse back.
  for (E e : all)
    if (word(e) == w) return e;
  return std::nullopt;
}

}  // namespace

std::string_view word(EntryType t) {
  switch (t) {
    case EntryType::expense:
      return "expense";
    case EntryType::income:
      return "income";
    case EntryType::transfer:
      return "transfer";
  }
  return "expense";
}

std::string_view word(Metric m) { return m == Metric::income ? "income" : "expense"; }

std::string_view word(Period p) {
  switch (p) {
    case Period::weekly:
      return "weekly";
    case Period::monthly:
      return "monthly";
    case Period::quarterly:
      return "quarterly";
    case Period::yearly:
      return "yearly";
    case Period::all:
      return "all";
  }
  return "monthly";
}

std::string_view word(Recurring r) {
  switch (r) {
    case Recurring::weekly:
      return "weekly";
    case Recurring::biweekly:
      return "biweekly";
    case Recurring::monthly:
      return "monthly";
    case Recurring::quarterly:
      return "quarterly";
    case Recurring::yearly:
      return "yearly";
  }
  return "monthly";
}

std::optional<EntryType> entryTypeFromWord(std::string_view w) { return fromWord(kEntryTypes, w); }
std::optional<Metric> metricFromWord(std::string_view w) {
  if (w == "expense") return Metric::expense;
  if (w == "income") return Metric::income;
  return std::nullopt;
}
std::optional<Period> periodFromWord(std::string_view w) { return fromWord(kPeriods, w); }
std::optional<Recurring> recurringFromWord(std::string_view w) { return fromWord(kRecurrings, w); }

std::string_view word(CategoryType t) {
  if (t == CategoryType::expense) return "expense";
  if (t == CategoryType::income) return "income";
  return "";
}
// Unlike the parsers that return an optional, this accepts any text: other is written as "", and
// that, like an unknown word, reads back as other.
CategoryType categoryTypeFromWord(std::string_view w) {
  if (w == "expense") return CategoryType::expense;
  if (w == "income") return CategoryType::income;
  return CategoryType::other;
}
CategoryType categoryTypeOf(Metric m) { return m == Metric::income ? CategoryType::income : CategoryType::expense; }
CategoryType categoryTypeOf(EntryType t) {
  if (t == EntryType::transfer) return CategoryType::other;
  return t == EntryType::income ? CategoryType::income : CategoryType::expense;
}

std::optional<EntryType> bookedKind(const KindFacts& f) {
  const CategoryType type = f.category ? *f.category : f.own;
  // A category outranks the transfer flag: a transfer leg with an expense category books as
  // expense, and one without a category as transfer, whatever `own` says.
  if (!f.category && f.isTransferLeg) return EntryType::transfer;
  if (type == CategoryType::expense) return EntryType::expense;
  if (type == CategoryType::income) return EntryType::income;
  return std::nullopt;
}

EntryType shownKind(const KindFacts& f) { return bookedKind(f).value_or(EntryType::expense); }

bool isExpenseLike(const KindFacts& f) {
  // A category of type other parts the two functions: shownKind() falls back to expense, while
  // this returns false.
  if (f.category) return *f.category == CategoryType::expense;
  return shownKind(f) == EntryType::expense;
}

}  // namespace brellow
