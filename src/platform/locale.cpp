/*
 * Turns locale and zone names, passed in or read from the environment, into ICU objects and makes
 * them the process defaults. setupLocale() and LocaleScope both end in install(), the one place
 * here that changes those defaults and TZ. setupLocale() resolves both names before it installs
 * either, so a rejected name leaves the process as it was. The query functions keep no state of
 * their own: they ask ICU for the current locale or zone at each call.
 */
#include "platform/locale.h"

#include <unicode/ucurr.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/icu_support.h"
#include "platform/locale_data.h"

namespace brellow {

using icu_support::fromUtf8;
using icu_support::toUtf8;

namespace {

constexpr const char* kFallbackLocale = "en_US";

bool isPosixDefault(std::string_view v) { return v.empty() || v == "C" || v == "POSIX"; }

// Languages ICU has data for; an id in any other language would silently format as root.
bool isKnownLanguage(const char* language) {
  // Built on the first call and then kept; C++ makes this initialisation thread-safe.
  static const std::set<std::string> languages = [] {
    std::set<std::string> out;
    int32_t count = 0;
    const icu::Locale* all = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) out.insert(all[i].getLanguage());
    return out;
  }();
  return language && *language && languages.count(language) > 0;
}

// Gives none instead of a fallback, so that each caller decides: setupLocale() throws, the
// environment path takes en_US.
std::optional<icu::Locale> readLocale(std::string_view value) {
  const std::string id = localeIdFromPosix(value);
  icu::Locale loc;
  // "fr-FR" is parsed as a language tag; "fr_FR" and a bare "fr" go to the constructor.
  if (id.find('-') != std::string::npos && id.find('_') == std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    loc = icu::Locale::forLanguageTag(id, status);
    if (U_FAILURE(status)) return std::nullopt;
  } else {
    loc = icu::Locale(id.c_str());
  }
  if (loc.isBogus() || !isKnownLanguage(loc.getLanguage())) return std::nullopt;
  return loc;
}

icu::Locale localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      if (auto loc = readLocale(value)) return *loc;
      // The first non-empty variable decides even when it cannot be read: LC_ALL=xx with
      // LANG=de_DE gives en_US, not German.
      break;
    }
  }
  return icu::Locale(kFallbackLocale);
}

std::unique_ptr<icu::TimeZone> readZone(std::string_view value) {
  if (!value.empty() && value.front() == ':') value.remove_prefix(1);
  // Reduces ":/usr/share/zoneinfo/Europe/Berlin" to "Europe/Berlin"; 9 is the length of
  // "zoneinfo/".
  if (const auto at = value.find("zoneinfo/"); at != std::string_view::npos) value.remove_prefix(at + 9);
  if (value.empty()) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUtf8(value)));
  icu::UnicodeString id;
  // ICU answers an unknown name with its unknown zone, not with null, so the id has to be
  // compared.
  if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
  return zone;
}

std::unique_ptr<icu::TimeZone> zoneFromEnvironment() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // A TZ that cannot be read is passed over in favour of the host's zone, unlike an explicit
    // zone in setupLocale().
    if (auto zone = readZone(tz)) return zone;
  }
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (!host || host->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
    host.reset(icu::TimeZone::createTimeZone("UTC"));
  }
  return host;
}

std::string zoneId(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  return toUtf8(id);
}

// `zone` must not be null, as its id is read unchecked. Call this while no other thread reads the
// environment, because setenv() changes it for the whole process.
void install(const icu::Locale& loc, std::unique_ptr<icu::TimeZone> zone) {
  prepareLanguageData(loc.getLanguage());
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(loc, status);
  // The C library reads TZ too; keep it in step unless the zone is an ICU-only custom offset,
  // which the C library would read with the opposite sign.
  icu::UnicodeString canonical;
  UBool isSystem = false;
  UErrorCode idStatus = U_ZERO_ERROR;
  icu::UnicodeString id;
  zone->getID(id);
  icu::TimeZone::getCanonicalID(id, canonical, isSystem, idStatus);
  // For "GMT+02:00" isSystem is false: TZ keeps its earlier value while ICU still gets the zone
  // below.
  if (U_SUCCESS(idStatus) && isSystem) {
    setenv("TZ", toUtf8(id).c_str(), 1);
    tzset();
  }
  // ICU takes ownership here, so the id has to be read from `zone` before this.
  icu::TimeZone::adoptDefault(zone.release());
}

}  // namespace

std::string localeIdFromPosix(std::string_view value) {
  std::string id(value);
  // A POSIX modifier ("@euro") means nothing to ICU; ICU keywords ("@currency=EUR") do.
  if (const auto at = id.find('@'); at != std::string::npos && id.find('=', at) == std::string::npos) {
    id.erase(at);
  }
  if (const auto dot = id.find('.'); dot != std::string::npos) {
    // Stops at an "@" so that keywords survive: "de_DE.UTF-8@currency=EUR" becomes
    // "de_DE@currency=EUR".
    const auto end = id.find('@', dot);
    id.erase(dot, end == std::string::npos ? std::string::npos : end - dot);
  }
  // Tested after the cuts, so that "C.UTF-8" counts as "C".
  return isPosixDefault(id) ? kFallbackLocale : id;
}

void setupLocale(std::optional<std::string> localeId, std::optional<std::string> timeZone) {
  icu::Locale loc;
  if (localeId) {
    // An explicit empty id is refused here, since readLocale() would turn it into en_US.
    auto read = localeId->empty() ? std::nullopt : readLocale(*localeId);
    if (!read) throw std::invalid_argument("Unknown locale: " + *localeId);
    loc = *read;
  } else {
    loc = localeFromEnvironment();
  }
  std::unique_ptr<icu::TimeZone> zone;
  if (timeZone) {
    zone = readZone(*timeZone);
    if (!zone) throw std::invalid_argument("Unknown time zone: " + *timeZone);
  } else {
    zone = zoneFromEnvironment();
  }
  install(loc, std::move(zone));
}

std::string currentLocaleId() { return icu_support::locale().getName(); }

std::string currentLanguageTag() {
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = icu_support::locale().toLanguageTag<std::string>(status);
  return U_FAILURE(status) ? std::string("en-US") : tag;
}

std::string currentTimeZoneId() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  return zone ? zoneId(*zone) : std::string("UTC");
}

// The previous ids are read before setupLocale() replaces them. If it throws, the destructor does
// not run, and nothing needs restoring.
LocaleScope::LocaleScope(const std::string& localeId, const std::string& timeZone)
    : previousLocale_(currentLocaleId()), previousZone_(currentTimeZoneId()) {
  setupLocale(localeId, timeZone);
}

LocaleScope::~LocaleScope() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUtf8(previousZone_)));
  install(icu::Locale(previousLocale_.c_str()), std::move(zone));
}

std::optional<std::string> localeCurrencyCode() {
  // A locale without a region ("en", "uk") has no currency of its own; its likely region has.
  icu::Locale loc = icu_support::locale();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale full = loc;
  // "en" becomes "en_Latn_US", whose region leads to USD.
  full.addLikelySubtags(status);
  if (U_FAILURE(status)) full = loc;
  // ICU calls return at once when handed a failed status, so it is cleared before the next one.
  status = U_ZERO_ERROR;
  UChar code[4] = {};
  const int32_t length = ucurr_forLocale(full.getName(), code, 4, &status);
  if (U_FAILURE(status) || length != 3) return std::nullopt;
  std::string text = toUtf8(icu::UnicodeString(code, length));
  if (text == "XXX") return std::nullopt;  // ISO's "no currency"
  return text;
}

std::optional<std::string> localizedCurrencyName(std::string_view code) {
  if (code.size() != 3) return std::nullopt;
  // ICU expects terminated UTF-16, which a string_view does not promise; the fourth unit stays
  // zero as the terminator.
  UChar iso[4] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (c >= 0x80) return std::nullopt;
    iso[i] = c;
  }
  UErrorCode status = U_ZERO_ERROR;
  UBool isChoice = false;
  int32_t length = 0;
  const UChar* name = ucurr_getName(iso, icu_support::locale().getName(), UCURR_LONG_NAME, &isChoice, &length, &status);
  if (U_FAILURE(status) || !name) return std::nullopt;
  std::string text = toUtf8(icu::UnicodeString(name, length));
  // Without a name ICU answers with the code itself.
  if (text == code) return std::nullopt;
  return text;
}

std::string upperFirst(std::string_view text) {
  if (text.empty()) return {};
  int32_t next = 0;
  UChar32 first = 0;
  // Moves `next` past the whole character: for "élan" it ends at 2, and the rest is copied from
  // there. Ill-formed UTF-8 makes `first` negative, and the text is returned unchanged.
  U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), first);
  if (first < 0) return std::string(text);
  icu::UnicodeString head(first);
  // The result may be longer than one character: "ß" becomes "SS".
  head.toUpper(icu_support::locale());
  return toUtf8(head) + std::string(text.substr(static_cast<std::size_t>(next)));
}

std::string lowerCased(std::string_view text) {
  icu::UnicodeString u = fromUtf8(text);
  u.toLower(icu_support::locale());
  return toUtf8(u);
}

bool containsIgnoringCase(std::string_view text, std::string_view query) {
  // An empty query is found in every text.
  return lowerCased(text).find(lowerCased(query)) != std::string::npos;
}

}  // namespace brellow
