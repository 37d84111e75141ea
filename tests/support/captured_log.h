/*
 * Gives tests the program's log output as a list of lines.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/log.h"

namespace brellow::test {

// Collects log lines for its lifetime.
class CapturedLog {
 public:
  CapturedLog() {
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~CapturedLog() { setLogSink({}); }
  // The sink captures `this`, so lines would go on reaching the original and not a copy.
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::vector<std::string> lines;
};

}  // namespace brellow::test
