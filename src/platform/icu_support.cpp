/*
 * Tracks ICU's default locale and time zone for each thread, and converts text and times between
 * ICU's types and plain ones. snapshot() compares the defaults with what the thread saw last and
 * raises the generation on a change; calendar() rebuilds its calendar when that number has moved.
 * Both work on the same thread_local ThreadState.
 */
#include "platform/icu_support.h"

#include <unicode/gregocal.h>

#include <memory>

namespace brellow::icu_support {

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

const icu::Locale& locale() { return icu::Locale::getDefault(); }

namespace {

struct ThreadState {
  Snapshot snapshot;
  std::unique_ptr<icu::TimeZone> zone;
  std::unique_ptr<icu::Calendar> calendar;
  std::uint64_t calendarGeneration = 0;
};

ThreadState& threadState() {
  thread_local ThreadState state;
  return state;
}

}  // namespace

const Snapshot& snapshot() {
  ThreadState& s = threadState();
  const icu::Locale& current = icu::Locale::getDefault();
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  const bool zoneChanged = !s.zone || !zone || !(*zone == *s.zone);
  if (zoneChanged || s.snapshot.generation == 0 || current != s.snapshot.locale) {
    s.snapshot.locale = current;
    if (zoneChanged && zone) s.zone = std::move(zone);
    if (!s.zone) s.zone.reset(icu::TimeZone::getGMT()->clone());
    // Points into this thread's state, so it is valid only until a later snapshot() call replaces
    // the zone.
    s.snapshot.zone = s.zone.get();
    ++s.snapshot.generation;
  }
  return s.snapshot;
}

icu::Calendar& calendar() {
  ThreadState& s = threadState();
  const Snapshot& now = snapshot();
  if (!s.calendar || s.calendarGeneration != now.generation) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(*now.zone, now.locale, status));
    // Falls back from the user's locale to the root locale, then to a plain Gregorian calendar.
    if (U_FAILURE(status) || !cal) {
      status = U_ZERO_ERROR;
      cal.reset(icu::Calendar::createInstance(*now.zone, icu::Locale::getRoot(), status));
    }
    if (!cal) cal = std::make_unique<icu::GregorianCalendar>(*now.zone, status);
    s.calendar = std::move(cal);
    s.calendarGeneration = now.generation;
  }
  return *s.calendar;
}

SplitTime split(Date d) {
  const std::int64_t us = microsOf(d);
  std::int64_t ms = us / 1000;
  std::int64_t rest = us % 1000;
  // Division truncates toward zero, so times before the epoch need a correction: -1 µs gives 0 and
  // -1, which becomes -1 ms and 999 µs.
  if (rest < 0) {
    rest += 1000;
    ms -= 1;
  }
  return {static_cast<double>(ms), rest};
}

}  // namespace brellow::icu_support
