/*
 * Writes each line to the installed sink or standard error; the mutex stays held while a sink
 * runs, so a sink must not call back in here.
 */
#include "platform/log.h"

#include <iostream>
#include <mutex>

namespace brellow {
namespace {
std::mutex logMutex;
LogSink sink;
}  // namespace

void logLine(std::string_view line) {
  std::lock_guard lock(logMutex);
  if (sink) {
    sink(std::string(line));
    return;
  }
  std::cerr << line << '\n';
}

void setLogSink(LogSink s) {
  std::lock_guard lock(logMutex);
  sink = std::move(s);
}

}  // namespace brellow
