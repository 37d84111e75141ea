#pragma once

#include <chrono>
#include <cstdint>

namespace brellow {

// A point in time with microsecond precision (stored exactly as an integer).
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

inline Date dateFromMicros(std::int64_t us) { return Date(std::chrono::microseconds(us)); }
inline std::int64_t microsOf(Date d) { return d.time_since_epoch().count(); }
inline double secondsOf(Date d) { return static_cast<double>(microsOf(d)) / 1e6; }
inline Date dateFromSeconds(double s) {
  return Date(std::chrono::microseconds(static_cast<std::int64_t>(s * 1e6 + (s >= 0 ? 0.5 : -0.5))));
}
// ICU's UDate: milliseconds since 1970.
inline double udateOf(Date d) { return static_cast<double>(microsOf(d)) / 1000.0; }
inline Date dateFromUDate(double ms) { return dateFromSeconds(ms / 1000.0); }

}  // namespace brellow
