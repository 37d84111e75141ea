/*
 * Builds the lists a user picks a locale or time zone from, out of ICU's own data. Names are
 * worked out in the process locale at the time of the call and nothing is kept, so after a locale
 * switch the lists must be asked for again.
 */
#include "platform/locale_choices.h"

#include <unicode/coll.h>
#include <unicode/strenum.h>

#include <algorithm>
#include <memory>

#include "platform/icu_support.h"

namespace brellow {

using icu_support::fromUtf8;
using icu_support::toUtf8;

std::string localeDisplayName(std::string_view id) {
  icu::Locale loc(std::string(id).c_str());
  if (loc.isBogus() || !*loc.getLanguage()) return std::string(id);
  icu::UnicodeString name;
  loc.getDisplayName(icu_support::locale(), name);
  return name.isEmpty() ? std::string(id) : toUtf8(name);
}

std::vector<LocaleChoice> localeChoices() {
  std::vector<LocaleChoice> out;
  int32_t count = 0;
  const icu::Locale* all = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    const icu::Locale& loc = all[i];
    // Skips plain languages such as "de", which have no region, and locales with a variant.
    if (!*loc.getCountry() || *loc.getVariant()) continue;
    out.push_back({loc.getName(), localeDisplayName(loc.getName())});
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu_support::locale(), status));
  std::sort(out.begin(), out.end(), [&](const LocaleChoice& a, const LocaleChoice& b) {
    // Without a collator the names are compared byte by byte, which still gives a consistent
    // order.
    if (U_FAILURE(status) || !collator) return a.name < b.name;
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(fromUtf8(a.name), fromUtf8(b.name), s) == UCOL_LESS;
  });
  return out;
}

std::vector<std::string> timeZoneChoices() {
  std::vector<std::string> out{"UTC"};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> zones(
      icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
  if (U_FAILURE(status) || !zones) return out;
  while (const icu::UnicodeString* id = zones->snext(status)) {
    if (U_FAILURE(status)) break;
    out.push_back(toUtf8(*id));
  }
  // Sorting starts at the second element, so "UTC" stays on top.
  std::sort(out.begin() + 1, out.end());
  return out;
}

}  // namespace brellow
