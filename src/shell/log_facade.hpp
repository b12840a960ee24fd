#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

enum class LogLevel { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A process-wide log facade. Its level starts at Off and there is no sink, so records are formed
// by the callers that test `log_enabled` and dropped here; the application never installs a sink.
// Tests install one to observe records.
using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

void set_log_sink(LogSink sink, LogLevel max_level);
bool log_enabled(LogLevel level);
void log_record(LogLevel level, std::string_view target, std::string_view message);

}  // namespace quorvane
