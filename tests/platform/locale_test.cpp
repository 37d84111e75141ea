/*
 * Checks the locale and calendar layer: choosing the process locale and time zone, then the
 * number, calendar and date text functions that depend on them. Both settings are shared by the
 * whole process, so a test that needs others opens a LocaleScope, which puts the previous ones
 * back when it ends. Dates made with local() are read in the zone in force at that moment, so the
 * order of scope, clock and date matters. Most tests walk a table of cases and print the failing
 * row.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/calendar.h"
#include "platform/date_text.h"
#include "platform/number_format.h"
#include "support/pinned_clock.h"
#include "support/scoped_env.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using test::PinnedClock;

// A variable's value; none (unset) for nullptr.
std::optional<std::string> orNone(const char* value) {
  // The null check has to come first, since a std::string must not be built from a null pointer.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Reads the fields in the current time zone, so call it after opening the LocaleScope it should
// follow. Fields that name no real date make value() throw, which fails the test.
Date local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return localDate(year, month, day, hour, minute, second).value();
}

// Counts elapsed hours, not wall clock hours: from 10:00 to 10:00 the next day can be 23 or 25.
// Part hours are cut toward zero.
std::int64_t hoursBetween(Date a, Date b) { return std::chrono::duration_cast<std::chrono::hours>(b - a).count(); }

// ---- Process setup ----

TEST(LocaleSetup, PosixValuesBecomeIcuIds) {
  // The encoding and a plain modifier are dropped, so fr_FR.utf8@euro becomes fr_FR. A modifier of
  // the form key=value is an ICU keyword and stays. C, POSIX and an empty value have no language
  // and become en_US.
  const struct {
    const char* value;
    const char* id;
  } cases[] = {
      {"de_DE.UTF-8", "de_DE"}, {"fr_FR.utf8@euro", "fr_FR"},
      {"de_DE@euro", "de_DE"},  {"sr_RS.UTF-8@latin", "sr_RS"},
      {"C", "en_US"},           {"C.UTF-8", "en_US"},
      {"POSIX", "en_US"},       {"", "en_US"},
      {"uk_UA", "uk_UA"},       {"de_DE@currency=CHF", "de_DE@currency=CHF"},
  };
  for (const auto& c : cases) EXPECT_EQ(localeIdFromPosix(c.value), c.id) << c.value;
}

TEST(LocaleSetup, EnvironmentOrderAndPosixLocale) {
  // LC_ALL comes before LC_MESSAGES, and that before LANG; an empty value counts as unset. In the
  // last row the unknown LC_ALL still decides: the result is en_US, not the de_DE of LANG.
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"fr_FR.UTF-8", "de_DE.UTF-8", "uk_UA.UTF-8", "fr_FR"},
      {nullptr, "de_DE.UTF-8", "uk_UA.UTF-8", "de_DE"},
      {"", "", "uk_UA.UTF-8", "uk_UA"},
      {nullptr, nullptr, "C.UTF-8", "en_US"},
      {nullptr, nullptr, nullptr, "en_US"},
      {"xx_NOTALANGUAGE", nullptr, "de_DE", "en_US"},
  };
  // setupLocale changes the process and restores nothing itself, so this scope brings back the
  // earlier state for the tests that follow.
  LocaleScope restore("en_US", "UTC");
  for (const auto& c : cases) {
    test::ScopedEnv lcAll("LC_ALL", orNone(c.lcAll)), lcMessages("LC_MESSAGES", orNone(c.lcMessages)),
        lang("LANG", orNone(c.lang)), tz("TZ", "Europe/Berlin");
    setupLocale();
    EXPECT_EQ(currentLocaleId(), c.expected) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    EXPECT_EQ(currentTimeZoneId(), "Europe/Berlin");
  }
}

TEST(LocaleSetup, ExplicitValuesWinAndReachTheCLibrary) {
  LocaleScope restore("en_US", "UTC");
  test::ScopedEnv lcAll("LC_ALL", "de_DE.UTF-8"), tz("TZ", "UTC");
  // The arguments differ from both variables, which shows that they win. The id is stored with an
  // underscore, the language tag keeps its hyphen, and TZ is rewritten so that C library time
  // functions use the same zone.
  setupLocale("fr-FR", "America/New_York");
  EXPECT_EQ(currentLocaleId(), "fr_FR");
  EXPECT_EQ(currentLanguageTag(), "fr-FR");
  EXPECT_EQ(currentTimeZoneId(), "America/New_York");
  EXPECT_STREQ(std::getenv("TZ"), "America/New_York");
}

TEST(LocaleSetup, UnknownExplicitValuesAreRefusedAndChangeNothing) {
  LocaleScope restore("de_DE", "Europe/Berlin");
  // Each call has one bad argument. The second one has a good locale and a bad zone, so both must
  // be checked before either is applied, or en_US would remain. An empty locale is refused when
  // passed in, although an empty variable counts as unset.
  EXPECT_THROW(setupLocale("qq_ZZ", "UTC"), std::invalid_argument);
  EXPECT_THROW(setupLocale("en_US", "Mars/Olympus_Mons"), std::invalid_argument);
  EXPECT_THROW(setupLocale("", "UTC"), std::invalid_argument);
  EXPECT_EQ(currentLocaleId(), "de_DE");
  EXPECT_EQ(currentTimeZoneId(), "Europe/Berlin");
}

TEST(LocaleSetup, ScopePutsBackThePreviousLocaleAndZone) {
  {
    LocaleScope scope("ja_JP", "Asia/Tokyo");
    EXPECT_EQ(currentLocaleId(), "ja_JP");
    EXPECT_EQ(currentTimeZoneId(), "Asia/Tokyo");
  }
  // These are the values that main sets before the tests run.
  EXPECT_EQ(currentLocaleId(), "en_US");
  EXPECT_EQ(currentTimeZoneId(), "UTC");
}

// ---- Locale facts ----

TEST(LocaleFacts, CurrencyOfTheLocale) {
  // A language alone takes the currency of its likely country: en gives USD and uk gives UAH.
  // Where no country or no currency can be found the answer is nullopt, not a default.
  const struct {
    const char* locale;
    std::optional<std::string> code;
  } cases[] = {
      {"de_DE", "EUR"},         {"en", "USD"},    {"uk", "UAH"},
      {"en_GB", "GBP"},         {"ja_JP", "JPY"}, {"eo", std::nullopt},  // a language of no country
      {"en_AQ", std::nullopt},                                           // a region without a currency
      {"en_001", std::nullopt},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(localeCurrencyCode(), c.code) << c.locale;
  }
}

// QQQ has the shape of a currency code but no name, and US is too short. Both give nullopt, so the
// code is never passed off as a name.
TEST(LocaleFacts, CurrencyNames) {
  const struct {
    const char* locale;
    const char* code;
    std::optional<std::string> name;
  } cases[] = {
      {"en_US", "USD", "US Dollar"},       {"en_US", "EUR", "Euro"},       {"fr_FR", "USD", "dollar des États-Unis"},
      {"de_DE", "JPY", "Japanischer Yen"}, {"en_US", "QQQ", std::nullopt}, {"en_US", "US", std::nullopt},
      {"en_US", "", std::nullopt},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(localizedCurrencyName(c.code), c.name) << c.locale << " " << c.code;
  }
}

// The rule depends on the language: Turkish turns i into a dotted capital. Only the first
// character may change, so in "14. dez." the digit stays and the d is not raised in its place.
// Text that is not valid UTF-8 comes back unchanged.
TEST(LocaleFacts, UpperFirstWorksOnWholeCharacters) {
  const struct {
    const char* locale;
    const char* text;
    const char* expected;
  } cases[] = {
      {"en_US", "today", "Today"},
      {"en_US", "", ""},
      {"fr_FR", "aujourd’hui", "Aujourd’hui"},
      {"fr_FR", "écu d’or", "Écu d’or"},
      {"uk_UA", "сьогодні", "Сьогодні"},
      {"tr_TR", "istanbul", "İstanbul"},
      {"en_US", "istanbul", "Istanbul"},
      {"de_DE", "14. dez.", "14. dez."},
      {"en_US", "already Upper", "Already Upper"},
      {"en_US", "\xff\xfe broken", "\xff\xfe broken"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(upperFirst(c.text), c.expected) << c.locale << " " << c.text;
  }
}

// Case is ignored beyond ASCII too, and an empty search text matches.
TEST(LocaleFacts, CaseInsensitiveSearch) {
  EXPECT_TRUE(containsIgnoringCase("US Dollar", "dol"));
  EXPECT_TRUE(containsIgnoringCase("USD", "us"));
  EXPECT_TRUE(containsIgnoringCase("ÉTATS-UNIS", "états"));
  EXPECT_TRUE(containsIgnoringCase("Euro", ""));
  EXPECT_FALSE(containsIgnoringCase("Euro", "dollar"));
  EXPECT_EQ(lowerCased("Гривня ÄÖ"), "гривня äö");
}

// ---- Numbers ----

TEST(NumberFormat, DecimalsInTheLocale) {
  // The minimum pads with zeros and the maximum rounds: with 2 and 2 French writes 1234.5 with the
  // decimals 50, while with 0 and 2 the number 12 gets no decimals. French groups with a narrow
  // no-break space, U+202F.
  const struct {
    const char* locale;
    double value;
    int minDigits, maxDigits;
    bool grouping;
    const char* expected;
  } cases[] = {
      {"en_US", 1234.5, 0, 2, true, "1,234.5"}, {"en_US", 1234.5, 0, 2, false, "1234.5"},
      {"en_US", 0.125, 0, 2, true, "0.12"},  // half-even, the formatter's default
      {"en_US", 12, 0, 2, true, "12"},          {"en_US", 0.1234567, 0, 6, true, "0.123457"},
      {"de_DE", 1234.5, 0, 2, true, "1.234,5"}, {"fr_FR", 1234.5, 2, 2, true, "1\u202f234,50"},
      {"en_US", -3, 0, 2, true, "-3"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(formatDecimal(c.value, c.minDigits, c.maxDigits, c.grouping), c.expected) << c.locale << " " << c.value;
  }
}

TEST(NumberFormat, CurrencyCodesIcuCannotUseStayReadable) {
  // US is not a three-letter code, so it is put before the number with an ordinary space. QQQ has
  // the right shape and gets a no-break space. Without a code there must be no leading space.
  EXPECT_EQ(formatCurrency(5, "US"), "US 5.00");
  EXPECT_EQ(formatCurrency(5, ""), "5.00");
  EXPECT_EQ(formatCurrency(5, "QQQ"), "QQQ\u00a05.00");
}

TEST(NumberFormat, ParsingNeedsTheWholeText) {
  // A number at the start is not enough: "12,3abc" is refused. In German the dot is the grouping
  // sign, so "12.5" is refused and not read as 125.
  const struct {
    const char* locale;
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"en_US", "1,234.56", 1234.56},      {"en_US", "12,3abc", std::nullopt},
      {"en_US", "1.234,56", std::nullopt}, {"en_US", "-5", -5.0},
      {"en_US", "", std::nullopt},         {"en_US", "NaN", std::nullopt},
      {"de_DE", "1.234,56", 1234.56},      {"de_DE", "12,5", 12.5},
      {"de_DE", "12.5", std::nullopt},     {"fr_FR", "1\u202f234,56", 1234.56},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(parseDecimal(c.text), c.value) << c.locale << " " << c.text;
  }
}

TEST(NumberFormat, Separators) {
  // Separators are strings, not single chars: U+202F and the Swiss apostrophe take three bytes
  // each in UTF-8.
  const struct {
    const char* locale;
    const char* decimal;
    const char* grouping;
  } cases[] = {
      {"en_US", ".", ","},
      {"de_DE", ",", "."},
      {"fr_FR", ",", "\u202f"},
      {"de_CH", ".", "’"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(decimalSeparator(), c.decimal) << c.locale;
    EXPECT_EQ(groupingSeparator(), c.grouping) << c.locale;
  }
}

TEST(LocaleThreads, FormattersFollowLocaleChangesOnEveryThread) {
  // Formatted once before the locale changes and again at the end, so a formatter kept from an
  // earlier locale would show up as a wrong text.
  const std::string english = formatCurrency(1234.5, "EUR");
  EXPECT_EQ(english, "€1,234.50");
  std::string german;
  {
    LocaleScope scope("de_DE", "UTC");
    german = formatCurrency(1234.5, "EUR");
    EXPECT_EQ(german, "1.234,50\u00a0€");
    const Date day = local(2026, 12, 16, 15);
    const std::string label = formatSkeleton(day, "EEEEMMMd");
    EXPECT_EQ(label, "Mittwoch, 16. Dez.");
    std::vector<std::thread> workers;
    // Each worker counts in its own element, so no lock is needed, and the main thread checks the
    // counts after the join.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([t, &mismatches, &german, &label, day] {
        for (int i = 0; i < 500; ++i) {
          if (formatCurrency(1234.5, "EUR") != german) ++mismatches[t];
          if (formatCurrency(-2, "USD", {.narrowSymbol = true}) != "-2,00\u00a0$") ++mismatches[t];
          // i % 2 * 7 is 0 or 7, so the calls alternate between 16 and 23 December and a text kept
          // from the previous call would not match.
          if (formatSkeleton(addDays(day, i % 2 * 7), "EEEEMMMd") != (i % 2 ? "Mittwoch, 23. Dez." : label)) {
            ++mismatches[t];
          }
        }
      });
    }
    // Join before the scope ends: it puts back en_US for the whole process, and a worker still
    // running would then count false mismatches. The workers also hold references to locals of
    // this block.
    for (auto& w : workers) w.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  }
  EXPECT_EQ(formatCurrency(1234.5, "EUR"), english);
}

// ---- Calendar ----

TEST(Calendar, AddingMonthsAndYearsClampsToTheMonthsEnd) {
  // Clamping starts from the original day: 31 January plus 3 months is 30 April. Stepping month by
  // month through 28 February would give 28 April.
  const struct {
    Date from;
    int months, years;
    Date expected;
  } cases[] = {
      {local(2026, 1, 31, 10, 30), 1, 0, local(2026, 2, 28, 10, 30)},
      {local(2024, 1, 31, 10, 30), 1, 0, local(2024, 2, 29, 10, 30)},
      {local(2026, 1, 31, 10, 30), 3, 0, local(2026, 4, 30, 10, 30)},
      {local(2026, 3, 31, 8), -1, 0, local(2026, 2, 28, 8)},
      {local(2026, 12, 15), 1, 0, local(2027, 1, 15)},
      {local(2024, 2, 29, 12), 0, 1, local(2025, 2, 28, 12)},
      {local(2024, 2, 29, 12), 0, 4, local(2028, 2, 29, 12)},
  };
  for (const auto& c : cases) {
    // A row tests either years or months: if years is not zero, its months value is not used.
    const Date got = c.years ? addYears(c.from, c.years) : addMonths(c.from, c.months);
    EXPECT_EQ(got, c.expected) << isoDateText(c.from) << " + " << c.months << "m " << c.years << "y -> "
                               << isoDateText(got);
  }
}

TEST(Calendar, AddingDaysKeepsTheWallClockAcrossClockChanges) {
  LocaleScope scope("de_DE", "Europe/Berlin");
  // The hours show what a fixed 24 per day would get wrong. From 28 March 10:00 to 29 March 10:00
  // only 23 hours pass, and going back two days from 30 March crosses the same change, so 47
  // hours.
  const struct {
    Date from;
    int days;
    int hoursLater;
  } cases[] = {
      {local(2026, 3, 28, 10), 1, 23},   // spring forward on 29 March
      {local(2026, 10, 24, 10), 1, 25},  // fall back on 25 October
      {local(2026, 3, 30, 10), -2, -47},
      {local(2026, 6, 1, 10), 7, 168},
  };
  for (const auto& c : cases) {
    const Date got = addDays(c.from, c.days);
    EXPECT_EQ(dateParts(got).hour, 10) << isoDateText(got);
    EXPECT_EQ(hoursBetween(c.from, got), c.hoursLater) << isoDateText(got);
  }
  // Microseconds survive, even before 1970.
  const Date precise = local(1969, 12, 31, 23, 59, 59) + 123456us;
  // The time lies before the epoch, so its count is negative. Splitting off the fraction with
  // rounding toward zero would leave a negative rest and could move the second.
  EXPECT_EQ(addDays(precise, 1), local(1970, 1, 1, 23, 59, 59) + 123456us);
}

TEST(Calendar, WholeDaysCountCalendarDaysWhateverTheTimeOfDay) {
  LocaleScope scope("de_DE", "Europe/Berlin");
  // Dividing the elapsed time by 24 hours would fail here: the first pair is 40 minutes apart but
  // on two days, and the second spans 23 hours. The sign follows the direction, and the last row
  // is the 365 days of 2026 plus one.
  const struct {
    Date from, to;
    int days;
  } cases[] = {
      {local(2026, 3, 28, 23, 30), local(2026, 3, 29, 0, 10), 1},
      {local(2026, 3, 29), local(2026, 3, 30), 1},    // a day of 23 hours
      {local(2026, 10, 25), local(2026, 10, 26), 1},  // a day of 25 hours
      {local(2026, 3, 28, 1), local(2026, 3, 30, 23), 2},
      {local(2026, 3, 30, 23), local(2026, 3, 28, 1), -2},
      {local(2026, 1, 1, 0, 0), local(2026, 1, 1, 23, 59), 0},
      {local(2025, 12, 31, 12), local(2027, 1, 1, 12), 366},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(daysBetween(c.from, c.to), c.days) << isoDateText(c.from) << " -> " << isoDateText(c.to);
  }
}

TEST(Calendar, StartsOfDayMonthYearAndWeek) {
  LocaleScope scope("en_US", "Europe/Berlin");
  const Date d = local(2026, 12, 16, 15, 45, 12) + 789us;  // a Wednesday
  EXPECT_EQ(startOfDay(d), local(2026, 12, 16));
  EXPECT_EQ(startOfMonth(d), local(2026, 12, 1));
  EXPECT_EQ(startOfYear(d), local(2026, 1, 1));
  // Noon on this day is only 11 hours after midnight, as the clocks went forward. Going back 12
  // hours would land at 23:00 on 28 March.
  EXPECT_EQ(startOfDay(local(2026, 3, 29, 12)), local(2026, 3, 29));
  // Weekdays are numbered from Sunday as 1, so Monday is 2.
  EXPECT_EQ(firstWeekday(), 1);
  EXPECT_EQ(startOfWeek(d), local(2026, 12, 13));  // Sunday
  {
    LocaleScope german("de_DE", "Europe/Berlin");
    EXPECT_EQ(firstWeekday(), 2);
    EXPECT_EQ(startOfWeek(d), local(2026, 12, 14));  // Monday
    // 13 December is a Sunday. It opens a week in en_US but closes one in German, which began on
    // Monday the 7th.
    EXPECT_EQ(startOfWeek(local(2026, 12, 13, 9)), local(2026, 12, 7));
  }
}

TEST(Calendar, StartOfDayWhereMidnightIsSkipped) {
  // Chile moves its clocks at midnight: 6 September 2026 begins at 01:00.
  LocaleScope scope("es_CL", "America/Santiago");
  const Date start = startOfDay(local(2026, 9, 6, 12));
  EXPECT_EQ(dateParts(start).hour, 1);
  EXPECT_EQ(dateParts(start).day, 6);
  // Just one hour passes between these two times, yet they lie on different calendar days.
  EXPECT_EQ(daysBetween(local(2026, 9, 5, 23), start), 1);
}

TEST(Calendar, PartsAndTheTimeZone) {
  const Date d = dateFromSeconds(1781420400);  // 2026-06-14 07:00 UTC
  // One instant seen from four zones. Honolulu is ten hours behind UTC, so 07:00 on Sunday the
  // 14th is 21:00 on Saturday the 13th, and the weekday goes from 1 to 7.
  const struct {
    const char* zone;
    DateParts parts;
  } cases[] = {
      {"UTC", {2026, 6, 14, 7, 0, 0, 1}},
      {"Europe/Berlin", {2026, 6, 14, 9, 0, 0, 1}},
      {"America/Los_Angeles", {2026, 6, 14, 0, 0, 0, 1}},
      {"Pacific/Honolulu", {2026, 6, 13, 21, 0, 0, 7}},
  };
  for (const auto& c : cases) {
    LocaleScope scope("en_US", c.zone);
    const DateParts p = dateParts(d);
    // Copied into vectors so that one comparison covers the seven fields and a failure prints them
    // together.
    EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second, p.weekday}),
              std::vector<int>({c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute, c.parts.second,
                                c.parts.weekday}))
        << c.zone;
  }
}

TEST(Calendar, TodayYesterdayAndTomorrowFollowTheProcessClock) {
  LocaleScope scope("en_US", "Europe/Berlin");
  // Five past midnight in Berlin is still 22:05 on 11 June in UTC, so a day taken from UTC would
  // fail the checks below.
  PinnedClock clock(local(2030, 6, 12, 0, 5));
  EXPECT_TRUE(isToday(local(2030, 6, 12, 23, 59)));
  EXPECT_TRUE(isYesterday(local(2030, 6, 11, 23, 59)));
  EXPECT_FALSE(isYesterday(local(2030, 6, 10, 23, 59)));
  EXPECT_TRUE(isTomorrow(local(2030, 6, 13)));
  EXPECT_EQ(startOfToday(), local(2030, 6, 12));
  EXPECT_EQ(startOfTomorrow(), local(2030, 6, 13));
  EXPECT_TRUE(isSameDay(local(2030, 1, 1), local(2030, 1, 1, 23, 59, 59)));
  // Both are the first day of a year, so comparing the day without the year would be wrong.
  EXPECT_FALSE(isSameDay(local(2030, 1, 1), local(2029, 1, 1)));
}

TEST(Calendar, MonthsAndYearsBetween) {
  // Full months are counted, with a sign for the direction.
  EXPECT_EQ(monthsBetween(local(2026, 1, 1), local(2026, 12, 1)), 11);
  EXPECT_EQ(monthsBetween(local(2026, 12, 1), local(2026, 1, 1)), -11);
  // In step with addMonths: 31 January + 1 month is 28 February.
  EXPECT_EQ(monthsBetween(local(2026, 1, 31), local(2026, 2, 28)), 1);
  // One hour short of 28 February, so the month is not full yet.
  EXPECT_EQ(monthsBetween(local(2026, 1, 31), local(2026, 2, 27, 23)), 0);
  EXPECT_EQ(yearsBetween(local(2020, 1, 1), local(2026, 6, 1)), 6);
}

TEST(Calendar, LocalDatesFromFields) {
  LocaleScope scope("de_DE", "Europe/Berlin");
  // Fields out of range give nullopt and do not roll over: 29 February 2026 does not become 1
  // March, and hour 24 is not the next day.
  EXPECT_FALSE(localDate(2026, 2, 29));
  EXPECT_TRUE(localDate(2028, 2, 29));
  EXPECT_FALSE(localDate(2026, 13, 1));
  EXPECT_FALSE(localDate(2026, 0, 1));
  EXPECT_FALSE(localDate(2026, 1, 1, 24));
  EXPECT_FALSE(localDate(2026, 1, 1, 10, 60));
  // A wall time skipped by the clock change moves on by the hour skipped.
  EXPECT_EQ(dateParts(localDate(2026, 3, 29, 2, 30).value()).hour, 3);
}

// ---- Date text ----

TEST(DateText, DayLabels) {
  // These dates are made in UTC, before the scope opens, and labelled in Berlin, one or two hours
  // ahead. The hours are chosen so that the day stays the same: 18:00 becomes 20:00. The year is
  // shown only when it differs from the pinned 2030.
  const struct {
    const char* locale;
    Date day;
    const char* label;
  } cases[] = {
      {"en_US", local(2030, 6, 12, 18), "Today"},
      {"en_US", local(2030, 6, 11, 1), "Yesterday"},
      {"en_US", local(2030, 6, 10, 1), "Monday, Jun 10"},
      {"en_US", local(2030, 6, 13, 1), "Thursday, Jun 13"},
      {"en_US", local(2030, 1, 1), "Tuesday, Jan 1"},
      {"en_US", local(2029, 12, 31), "Monday, Dec 31, 2029"},
      {"en_US", local(2031, 1, 1), "Wednesday, Jan 1, 2031"},
      {"fr_FR", local(2030, 6, 12), "Aujourd’hui"},
      {"fr_FR", local(2030, 6, 11), "Hier"},
      {"fr_FR", local(2030, 6, 10), "Lundi 10 juin"},
      {"de_DE", local(2030, 6, 10), "Montag, 10. Juni"},  // not the German word for the day before yesterday
      {"de_DE", local(2029, 6, 10), "Sonntag, 10. Juni 2029"},
      {"uk_UA", local(2030, 6, 12), "Сьогодні"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "Europe/Berlin");
    // Pinned after the scope opens, so 10:00 is Berlin time.
    PinnedClock clock(local(2030, 6, 12, 10));
    EXPECT_EQ(dayLabel(c.day), c.label) << c.locale << " " << isoDateText(c.day);
  }
}

TEST(DateText, RelativeDayNames) {
  // A word is used only where the language has one: two days back is "vorgestern" in German, but
  // English falls back to the date. So does German at three days.
  const struct {
    const char* locale;
    int days;
    const char* text;
  } cases[] = {
      {"en_US", 0, "today"},         {"en_US", -1, "yesterday"},    {"en_US", 1, "tomorrow"},
      {"en_US", -2, "Jun 10, 2030"}, {"en_US", 40, "Jul 22, 2030"}, {"de_DE", -2, "vorgestern"},
      {"de_DE", 2, "übermorgen"},    {"de_DE", 3, "15.06.2030"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "Asia/Tokyo");
    // Late evening: the day has to come from the pinned clock in Tokyo, not from UTC.
    PinnedClock clock(local(2030, 6, 12, 23, 30));
    EXPECT_EQ(relativeDateText(addDays(now(), c.days)), c.text) << c.locale << " " << c.days;
  }
  LocaleScope french("fr_FR", "UTC");
  PinnedClock clock(local(2030, 6, 12, 10));
  EXPECT_EQ(tomorrowText(), "demain");
}

TEST(DateText, RelativeTimeInFullUnits) {
  LocaleScope scope("en_US", "Europe/Berlin");
  const Date ref = local(2030, 6, 12, 10);
  // The largest unit that fits at least once is used and the rest is dropped: 3 days and 1 hour is
  // "in 3 days", 10 days is "in 1 week". Equal times count as the future.
  const struct {
    Date date;
    const char* text;
  } cases[] = {
      {local(2030, 6, 15, 11), "in 3 days"},
      {local(2030, 6, 12, 8), "2 hours ago"},
      {local(2030, 6, 22, 10), "in 1 week"},
      {local(2030, 7, 15, 10), "in 1 month"},
      {ref, "in 0 seconds"},
      {local(2030, 6, 12, 9, 59, 30), "30 seconds ago"},
      {dateFromSeconds(0), "60 years ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeTimeText(c.date, ref), c.text) << isoDateText(c.date);
  // Opened on top of the English scope. Locals end in reverse order, so each scope puts back what
  // it found.
  LocaleScope german("de_DE", "Europe/Berlin");
  EXPECT_EQ(relativeTimeText(local(2030, 6, 17, 11), ref), "in 5 Tagen");
}

TEST(DateText, SkeletonsAndStandAloneMonthNames) {
  const Date d = local(2030, 6, 12, 10);
  // A skeleton names only the wanted fields; the locale decides order and punctuation. So MMMMd
  // gives the month first in English and the day first in Russian.
  const struct {
    const char* locale;
    const char* skeleton;
    const char* text;
  } cases[] = {
      {"en_US", "LLLL", "June"},     {"en_US", "EEEEMMMdyyyy", "Wednesday, Jun 12, 2030"},
      {"en_US", "MMMMd", "June 12"}, {"ru_RU", "LLLL", "июнь"},  // stand-alone
      {"ru_RU", "MMMMd", "12 июня"},                             // inside a date
      {"fr_FR", "LLLL", "juin"},     {"de_DE", "yyyy", "2030"},
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(formatSkeleton(d, c.skeleton), c.text) << c.locale << " " << c.skeleton;
  }
}

TEST(DateText, IsoTextCarriesTheLocalOffset) {
  const Date winter = dateFromMicros(1797222441123456);  // 2026-12-14 04:27:21.123456 UTC
  // The fraction is cut to milliseconds, .123456 to .123, and UTC is written +00:00, not Z. The
  // offset is that of the date itself: Berlin has +01:00 in December and +02:00 in June.
  const struct {
    const char* zone;
    Date date;
    const char* text;
  } cases[] = {
      {"Europe/Berlin", winter, "2026-12-14T05:27:21.123+01:00"},
      {"UTC", winter, "2026-12-14T04:27:21.123+00:00"},
      {"America/New_York", winter, "2026-12-13T23:27:21.123-05:00"},
      {"Asia/Kolkata", winter, "2026-12-14T09:57:21.123+05:30"},
      {"Europe/Berlin", dateFromSeconds(1781420400), "2026-06-14T09:00:00.000+02:00"},
  };
  for (const auto& c : cases) {
    LocaleScope scope("ar_EG", c.zone);  // ASCII digits and Gregorian fields whatever the locale
    EXPECT_EQ(isoDateText(c.date), c.text) << c.zone;
  }
}

TEST(DateText, LocalDateTimeText) {
  LocaleScope scope("en_US", "Europe/Berlin");
  // A date alone means midnight. The form is strict: two-digit fields, a T in between, and minutes
  // whenever there is an hour. A trailing Z is refused, as the text is read as local time.
  const struct {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      {"2026-03-05", local(2026, 3, 5)},
      {"2026-03-05T14:07", local(2026, 3, 5, 14, 7)},
      {"2026-03-05T14:07:09", local(2026, 3, 5, 14, 7, 9)},
      {"2026-02-30", std::nullopt},
      {"2026-3-5", std::nullopt},
      {"2026-03-05T14", std::nullopt},
      {"2026-03-05 14:07", std::nullopt},
      {"2026-03-05T14:07:09Z", std::nullopt},
      {"2026-03-05T25:00", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLocalDateTime(c.text), c.date) << c.text;
}

TEST(DateText, FixedPatterns) {
  LocaleScope scope("en_US", "Europe/Berlin");
  EXPECT_EQ(formatPattern(local(2026, 3, 5, 23, 30), "yyyy/MM/dd"), "2026/03/05");
  EXPECT_EQ(formatPattern(local(2025, 3, 5), "dd-MM-yyyy"), "05-03-2025");
  EXPECT_EQ(parsePattern("2026/03/05", "yyyy/MM/dd"), local(2026, 3, 5));
  // Here too an impossible day gives nullopt and does not roll into March, and the next line shows
  // that text left over after the pattern is refused.
  EXPECT_EQ(parsePattern("2026/02/30", "yyyy/MM/dd"), std::nullopt);
  EXPECT_EQ(parsePattern("2026/03/05 extra", "yyyy/MM/dd"), std::nullopt);
  EXPECT_EQ(parsePattern("", "yyyy/MM/dd"), std::nullopt);
}

TEST(DateText, FormattersFollowTimeZoneChanges) {
  const Date d = dateFromSeconds(1781420400);  // 2026-06-14 07:00 UTC
  // Formatted before the zone changes, so that a formatter already made for UTC must not be reused
  // in the Tokyo block.
  const std::string utc = formatPattern(d, "HH:mm");
  {
    LocaleScope scope("en_US", "Asia/Tokyo");
    EXPECT_EQ(formatPattern(d, "HH:mm"), "16:00");
    // 07:00 UTC is 16:00 in Tokyo, so the day began 16 hours, or 57600 seconds, earlier.
    EXPECT_EQ(startOfDay(d), dateFromSeconds(1781362800));  // 2026-06-14 00:00 in Tokyo
  }
  EXPECT_EQ(utc, "07:00");
  EXPECT_EQ(formatPattern(d, "HH:mm"), "07:00");
  // Back in UTC the same day began 7 hours, or 25200 seconds, before d.
  EXPECT_EQ(startOfDay(d), dateFromSeconds(1781395200));
}

}  // namespace
}  // namespace brellow
