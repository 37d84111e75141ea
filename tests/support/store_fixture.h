#pragma once

// What most tests need: a store in a temporary folder with its preferences, a clock that
// stands still, and the log lines the code under test writes.

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "support/temp_dir.h"

namespace brellow::test {

struct StoreSetup {
  TempDir dir;
  std::unique_ptr<Container> store = openStore(dir / "store.sqlite");
  Context& ctx = store->mainContext();
  Preferences prefStore{dir / "preferences.json"};
  AppPreferences prefs{prefStore};
};

// Pins the process clock for its lifetime.
class PinnedClock {
 public:
  explicit PinnedClock(Date at) : clock_(at), previous_(setProcessClock(&clock_)) {}
  ~PinnedClock() { setProcessClock(previous_); }
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
  ManualClock& clock() { return clock_; }
  Date now() const { return clock_.now(); }

 private:
  ManualClock clock_;
  Clock* previous_;
};

// Collects log lines for its lifetime.
class CapturedLog {
 public:
  CapturedLog() {
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~CapturedLog() { setLogSink({}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::vector<std::string> lines;
};

}  // namespace brellow::test
