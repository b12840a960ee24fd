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

// A problem the program recovered from by itself (a page process that ended, a navigation it
// refused, a damaged file it set aside). Unlike the records above it always reaches the user: one
// line on standard error, "quorvane: warning: {message}"; it also goes to the facade as a warning
// record of `target`, so tests can observe it.
void report_warning(std::string_view target, std::string_view message);

}  // namespace quorvane
