#pragma once

// Shared plumbing for the ICU-backed locale services of this folder. Not for other layers:
// they use the plain-type functions of locale.h, number_format.h, calendar.h and date_text.h.

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date.h"

namespace brellow::icu_support {

std::string toUtf8(const icu::UnicodeString& text);
icu::UnicodeString fromUtf8(std::string_view text);

// The process locale as ICU holds it right now (follows later changes).
const icu::Locale& locale();

// What this thread last saw of the process locale and time zone. `generation` changes
// whenever either of them changed since the previous call on this thread, so per-thread
// caches of formatters know when to drop what they hold.
struct Snapshot {
  icu::Locale locale;
  const icu::TimeZone* zone = nullptr;
  std::uint64_t generation = 0;
};
const Snapshot& snapshot();

// The locale's calendar in the current time zone, owned by this thread. Callers set its time
// before reading it and never hold it across calls into other functions of this folder.
icu::Calendar& calendar();

// ICU's millisecond time and the part below a millisecond that it would drop.
struct SplitTime {
  double millis;
  std::int64_t micros;  // 0 to 999
};
SplitTime split(Date d);
inline Date join(double millis, std::int64_t micros) {
  return dateFromMicros(static_cast<std::int64_t>(millis) * 1000 + micros);
}

}  // namespace brellow::icu_support
