/*
 * Moves the locale and time zone between the preferences and the running process. Applying comes
 * first in both directions: setupLocale judges whether the values are usable, and chooseLanguage
 * stores them only after it has accepted them.
 */
#include "screens/language_settings.h"

#include <stdexcept>

#include "platform/locale.h"
#include "platform/log.h"
#include "platform/strings.h"

namespace brellow::web {

void applyStoredLanguage(const Preferences& preferences, bool localeFixed, bool zoneFixed) {
  const auto locale = localeFixed ? std::nullopt : preferences.string(kLocaleKey);
  const auto zone = zoneFixed ? std::nullopt : preferences.string(kTimeZoneKey);
  if (!locale && !zone) return;
  try {
    // setupLocale takes both values, so the one that is fixed or not stored is filled with what
    // the process uses now.
    setupLocale(locale.value_or(currentLocaleId()), zone.value_or(currentTimeZoneId()));
  } catch (const std::invalid_argument& e) {
    logLine(std::string("Stored language not used: ") + e.what());
  }
}

std::optional<std::string> chooseLanguage(Preferences& preferences, const std::string& localeId,
                                          const std::string& timeZone) {
  // Read before the switch, because a failed save needs them to put the process back.
  const std::string previousLocale = currentLocaleId();
  const std::string previousZone = currentTimeZoneId();
  try {
    setupLocale(localeId, timeZone);
  } catch (const std::invalid_argument&) {
    return localized("Choose a language and region and a time zone from the lists.");
  }
  try {
    // What gets stored is the ids in effect after the switch, not the caller's text.
    preferences.set(kLocaleKey, currentLocaleId());
    preferences.set(kTimeZoneKey, currentTimeZoneId());
  } catch (const PreferencesError& e) {
    logLine(std::string("Failed saving the language: ") + e.what());
    setupLocale(previousLocale, previousZone);
    return localized("The choice could not be saved. Please try again.");
  }
  return std::nullopt;
}

}  // namespace brellow::web
