#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brellow {

// Writes one line to the app's log (standard error unless a sink is installed).
void logLine(std::string_view line);

// Replaces where log lines go (tests capture them); an empty sink restores standard error.
using LogSink = std::function<void(const std::string&)>;
void setLogSink(LogSink sink);

}  // namespace brellow
