#pragma once

// The locales and time zones a user may choose for the app, named in the current locale.

#include <string>
#include <string_view>
#include <vector>

namespace brellow {

struct LocaleChoice {
  std::string id;    // ICU form, e.g. "de_DE"
  std::string name;  // in the current locale, e.g. "German (Germany)"
};

// Every locale with a language and a region (so money has a currency), sorted by name.
std::vector<LocaleChoice> localeChoices();
// The name of a locale id in the current locale; the id itself when ICU has none.
std::string localeDisplayName(std::string_view id);
// "UTC" and the time zones of places ("Europe/Berlin"), sorted.
std::vector<std::string> timeZoneChoices();

}  // namespace brellow
