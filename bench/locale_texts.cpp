// Prints, for every locale the language screen offers, the texts the app makes with the
// platform's locale services: money, numbers read back, dates from each skeleton the screens
// use, relative dates and times, calendar facts, currency and locale names, and the order of the
// language list. Built natively and into the WebAssembly module's build (run by Node), so that
// the two can be compared line by line (web/tests/device-locale.test.js), and with the
// browser's Intl (bench/intl_texts.js).
//
// Usage: brellow-locale-texts [ICU_DATA_DIR]   (the folder of the cut data, for the module)
#include <unicode/putil.h>

#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/locale_choices.h"
#include "platform/number_format.h"

using namespace brellow;

namespace {

std::string orderDigest(const std::vector<LocaleChoice>& choices) {
  std::uint32_t h = 2166136261u;
  for (const auto& c : choices)
    for (unsigned char b : c.id + '\n' + c.name + '\n') h = (h ^ b) * 16777619u;
  return std::to_string(h);
}

nlohmann::ordered_json texts(const std::string& locale) {
  setupLocale(locale, "Europe/Berlin");
  nlohmann::ordered_json out;
  out["locale"] = locale;
  const auto local = localeCurrencyCode();
  out["currency"] = local.value_or("none");
  std::vector<std::string> money;
  for (const char* code : {"USD", "EUR", "JPY", "GBP", "CHF", "INR"}) {
    money.push_back(formatCurrency(1234567.891, code));
    money.push_back(formatCurrency(-0.5, code, {.narrowSymbol = true}));
  }
  if (local) money.push_back(formatCurrency(42, *local, {.minFractionDigits = 0, .grouping = false}));
  money.push_back(formatCurrency(9.99, "USD", {.asciiDigits = true}));
  out["money"] = money;
  const std::string decimal = formatDecimal(1234.5, 2, 2);
  out["decimal"] = {decimal, formatDecimal(0.125, 0, 3, false), decimalSeparator(), groupingSeparator()};
  const auto read = parseDecimal(decimal);
  out["readBack"] = read ? *read : -1.0;
  const Date at = *localDate(2026, 3, 9, 14, 5, 7);
  std::vector<std::string> dates;
  for (const char* skeleton : {"EEEEMMMd", "EEEEMMMdyyyy", "LLLL", "LLLLL", "MMMMd", "y", "yMMMMEEEEdjmm", "yMMMd"})
    dates.push_back(formatSkeleton(at, skeleton));
  dates.push_back(formatPattern(at, "dd-MM-yyyy"));
  dates.push_back(isoDateText(at));
  for (int days : {-400, -2, -1, 0, 1, 2, 9}) dates.push_back(dayLabel(addDays(startOfToday(), days)));
  for (int days : {-3, -1, 0, 1, 5}) dates.push_back(relativeDateText(addDays(now(), days)));
  dates.push_back(tomorrowText());
  for (int seconds : {0, -90, 7200, -3 * 86400, 8 * 86400, 40 * 86400, -400 * 86400})
    dates.push_back(relativeTimeText(at + std::chrono::seconds(seconds), at));
  out["dates"] = dates;
  const DateParts parts = dateParts(addMonths(*localDate(2024, 1, 31), 1));
  out["calendar"] = {firstWeekday(), dateParts(startOfWeek(at)).day, parts.month, parts.day,
                     daysBetween(*localDate(2026, 3, 28), *localDate(2026, 3, 30))};
  std::vector<std::string> names;
  for (const char* code : {"USD", "EUR", "UAH", "XAF"}) names.push_back(localizedCurrencyName(code).value_or("none"));
  for (const char* id : {"de_DE", "pt_BR", "zh_Hans_CN", "sr_Latn_RS"}) names.push_back(localeDisplayName(id));
  names.push_back(upperFirst("istanbul"));
  names.push_back(lowerCased("İSTANBUL"));
  out["names"] = names;
  out["languageList"] = orderDigest(localeChoices());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) u_setDataDirectory(argv[1]);
  setupLocale("en_US", "UTC");
  std::vector<std::string> ids;
  for (const LocaleChoice& c : localeChoices()) ids.push_back(c.id);
  for (const std::string& id : ids) std::cout << texts(id).dump() << '\n';
}
