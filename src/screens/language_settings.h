#pragma once

// The app's own choice of locale and time zone, kept in the preferences of the data folder and
// applied to the whole process: money and dates follow at once.

#include <optional>
#include <string>
#include <string_view>

#include "platform/preferences.h"

namespace brellow::web {

inline constexpr std::string_view kLocaleKey = "appLocale";
inline constexpr std::string_view kTimeZoneKey = "appTimeZone";

// Applies the stored choices, each only where the command line did not fix it. A stored value
// that ICU does not know is logged and left unused.
void applyStoredLanguage(const Preferences& preferences, bool localeFixed, bool zoneFixed);

// Applies and stores a locale id and a time zone; the reason for the user when either is
// unknown, and then nothing changes.
std::optional<std::string> chooseLanguage(Preferences& preferences, const std::string& localeId,
                                          const std::string& timeZone);

}  // namespace brellow::web
