#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brellow {

// The kinds of transaction, the insights metric, the chart and list periods and the
// repetitions, each stored and exchanged as its word.

enum class EntryType { expense, income, transfer };
enum class Metric { expense, income };
enum class Period { weekly, monthly, quarterly, yearly, all };
enum class Recurring { weekly, biweekly, monthly, quarterly, yearly };
// What a category counts as; a stored word other than the two counts as neither.
enum class CategoryType { expense, income, other };

inline constexpr std::array kEntryTypes{EntryType::expense, EntryType::income, EntryType::transfer};
inline constexpr std::array kPeriods{Period::weekly, Period::monthly, Period::quarterly, Period::yearly, Period::all};
inline constexpr std::array kRecurrings{Recurring::weekly, Recurring::biweekly, Recurring::monthly,
                                        Recurring::quarterly, Recurring::yearly};

std::string_view word(EntryType t);
std::string_view word(Metric m);
std::string_view word(Period p);
std::string_view word(Recurring r);
// "expense" or "income"; other has no stored word and gives an empty one.
std::string_view word(CategoryType t);

// Exact, case-sensitive readings of the stored words; anything else is none.
std::optional<EntryType> entryTypeFromWord(std::string_view w);
std::optional<Metric> metricFromWord(std::string_view w);
std::optional<Period> periodFromWord(std::string_view w);
std::optional<Recurring> recurringFromWord(std::string_view w);
CategoryType categoryTypeFromWord(std::string_view w);
// The categories an insights metric counts.
CategoryType categoryTypeOf(Metric m);
// The categories a transaction of that kind takes; a transfer takes none (other).
CategoryType categoryTypeOf(EntryType t);

// What a transaction's stored fields say about its kind: its category's type (none without a
// category), whether it is a leg of a transfer, and the type it keeps of its own.
struct KindFacts {
  std::optional<CategoryType> category;
  bool isTransferLeg = false;
  CategoryType own = CategoryType::other;
};

// The kind a transaction was booked as, which moves its account's balance: its category's type;
// without a category a transfer when it is a leg of one, else the type it keeps of its own (so
// that it stays what it was when its category is deleted). None when nothing tells: a category
// whose type is neither word, or an entry stored without category before entries kept a type.
std::optional<EntryType> bookedKind(const KindFacts& f);
// The kind every reader shows: the booked kind, an expense when that is none.
EntryType shownKind(const KindFacts& f);
// Spending that is not a transfer: an "expense" category; without a category, a transaction
// that shows as an expense.
bool isExpenseLike(const KindFacts& f);

}  // namespace brellow
