/*
 * Checks that known kinds can be written as their stored words and read back, and that metrics and
 * entry types map to the right category type. An unknown word reads as CategoryType::other, but as
 * no entry type at all.
 */
#include "records/kinds.h"

#include <gtest/gtest.h>

namespace brellow {
namespace {

TEST(Kinds, EveryKindReadsBackFromItsStoredWord) {
  for (EntryType t : kEntryTypes) EXPECT_EQ(entryTypeFromWord(word(t)), t) << word(t);
  for (Period p : kPeriods) EXPECT_EQ(periodFromWord(word(p)), p) << word(p);
  for (Recurring r : kRecurrings) EXPECT_EQ(recurringFromWord(word(r)), r) << word(r);
  for (CategoryType t : {CategoryType::expense, CategoryType::income}) EXPECT_EQ(categoryTypeFromWord(word(t)), t);
}

TEST(Kinds, StoredWordsAreReadExactly) {
  struct Case {
    const char* word;
    CategoryType category;
    bool isEntryType;
  };
  // The two readers differ on "transfer": it names an entry type, but as a category type it falls
  // under other.
  const Case cases[] = {
      {"expense", CategoryType::expense, true}, {"income", CategoryType::income, true},
      {"Expense", CategoryType::other, false},  {" income", CategoryType::other, false},
      {"transfer", CategoryType::other, true},  {"", CategoryType::other, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(categoryTypeFromWord(c.word), c.category) << '"' << c.word << '"';
    EXPECT_EQ(entryTypeFromWord(c.word).has_value(), c.isEntryType) << '"' << c.word << '"';
  }
  // An unknown word can't be recovered: "Expense" reads as other, which is written as an empty
  // word.
  EXPECT_EQ(word(CategoryType::other), "");
  EXPECT_EQ(categoryTypeOf(Metric::income), CategoryType::income);
  EXPECT_EQ(categoryTypeOf(Metric::expense), CategoryType::expense);
  EXPECT_EQ(categoryTypeOf(EntryType::income), CategoryType::income);
  EXPECT_EQ(categoryTypeOf(EntryType::transfer), CategoryType::other);
}

}  // namespace
}  // namespace brellow
