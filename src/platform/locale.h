#pragma once

// The process locale and time zone, and the locale facts that are not about numbers or dates.

#include <optional>
#include <string>
#include <string_view>

namespace brellow {

// Sets the process locale and time zone (ICU's defaults, and TZ for the C library).
// Without a locale id it comes from the first of LC_ALL, LC_MESSAGES and LANG that is set; the
// C and POSIX locales, and a language ICU has no data for, count as en_US. Without a zone it
// comes from TZ, else ICU's idea of the host zone.
// A locale id may be written either way ("fr_FR" or "fr-FR").
// Throws std::invalid_argument for an explicit locale or zone that ICU does not know.
void setupLocale(std::optional<std::string> localeId = std::nullopt,
                 std::optional<std::string> timeZone = std::nullopt);

// The ICU locale id for a POSIX locale value such as "de_DE.UTF-8@euro": codeset and
// modifier dropped; "", "C" and "POSIX" give "en_US".
std::string localeIdFromPosix(std::string_view value);

std::string currentLocaleId();     // ICU form, e.g. "en_US"
std::string currentLanguageTag();  // BCP 47 form, e.g. "en-US"
std::string currentTimeZoneId();   // e.g. "Europe/Berlin"

// Switches the process locale and time zone for its lifetime, then puts back the previous ones.
class LocaleScope {
 public:
  LocaleScope(const std::string& localeId, const std::string& timeZone);
  ~LocaleScope();
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  std::string previousLocale_;
  std::string previousZone_;
};

// The ISO 4217 code of the current locale's currency ("en" counts as its likely region, the
// United States); none when the locale's region has no currency.
std::optional<std::string> localeCurrencyCode();

// The current locale's name for a currency code ("US Dollar"); none when it has none.
std::optional<std::string> localizedCurrencyName(std::string_view code);

// Text case in the current locale, on whole characters of UTF-8 text.
std::string upperFirst(std::string_view text);  // first character upper-cased, the rest unchanged
std::string lowerCased(std::string_view text);
bool containsIgnoringCase(std::string_view text, std::string_view query);  // by lower-casing both

}  // namespace brellow
