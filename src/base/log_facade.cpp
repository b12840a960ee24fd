/*
 * Keeps the process-wide sink and maximum level behind one mutex; set_log_sink replaces both at
 * once, and log_enabled and log_record read them under the same lock.
 */
#include "base/log_facade.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace quorvane {
namespace {

// Function-local statics are built on first use, so logging during other static initialization
// finds them ready.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct LogConfig {
  LogSink sink;
  LogLevel max_level = LogLevel::Off;
};

LogConfig& log_config() {
  static LogConfig config;
  return config;
}

}  // namespace

void set_log_sink(LogSink sink, LogLevel max_level) {
  std::lock_guard lock(log_mutex());
  log_config() = LogConfig{std::move(sink), max_level};
}

bool log_enabled(LogLevel level) {
  std::lock_guard lock(log_mutex());
  return level != LogLevel::Off && static_cast<int>(level) <= static_cast<int>(log_config().max_level);
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  LogSink sink;
  {
    std::lock_guard lock(log_mutex());
    if (level == LogLevel::Off || static_cast<int>(level) > static_cast<int>(log_config().max_level)) return;
    // The sink is copied under the lock and called outside it, so a sink that logs or calls
    // set_log_sink cannot deadlock.
    sink = log_config().sink;
  }
  if (sink) sink(level, target, message);
}

void report_warning(std::string_view target, std::string_view message) {
  std::string line = "quorvane: warning: ";
  line.append(message);
  line += '\n';
  // One write, so lines of two threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  log_record(LogLevel::Warn, target, message);
}

}  // namespace quorvane
