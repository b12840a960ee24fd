/*
 * Measures how long one workbook takes to load, and how much memory it needs, in a separate
 * process, and combines several such runs. The parent runs the benchmark again as a child through
 * run_child. In the child, load_once caps CPU time and address space, times
 * quorvane::load_catalog, and prints one line: seconds, peak KiB and an outcome. measure_once
 * parses that line. measure_load keeps the least time and the largest peak, and stops at the first
 * child that cannot be read or did not finish.
 */
#include "support/load_measure.hpp"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "catalog/workbook_reader.hpp"
#include "startup/probe_measures.hpp"
#include "support/child_run.hpp"

namespace bench {

namespace {

// A load that runs away is stopped rather than left to hold the machine.
constexpr rlim_t kCpuSecondsPerLoad = 60;
// 8 shifted left by 30 is 8 GiB of address space.
constexpr rlim_t kAddressSpacePerLoad = rlim_t{8} << 30;

std::optional<LoadMeasure> measure_once(const std::string& self, const std::filesystem::path& file) {
  const auto run = run_child({self, "--load", file.string()});
  if (!run) return std::nullopt;
  const int status = run->status;
  LoadMeasure result;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The process could not report: its wall time as seen from here, and no peak (the kernel's
    // figure for a spawned process may include its launcher's).
    result.seconds = static_cast<double>(probe::now_ns() - run->started_ns) / 1e9;
    // A load that passes the CPU limit is ended by a signal and is reported here.
    result.outcome = WIFSIGNALED(status) ? "stopped by signal " + std::to_string(WTERMSIG(status))
                                         : "exited with status " + std::to_string(WEXITSTATUS(status));
    result.completed = false;
    return result;
  }
  long peak_kib = 0;
  int consumed = 0;
  // %n stores how many characters were consumed, including the whitespace after the peak, so the
  // rest of the output is the outcome. For example, "0.123456 20480 loaded 3 subjects\n" gives
  // 0.123456 s, a peak of 20 MiB and "loaded 3 subjects". Fewer than two numbers means the output
  // had the wrong shape.
  if (std::sscanf(run->output.c_str(), "%lf %ld %n", &result.seconds, &peak_kib, &consumed) < 2) return std::nullopt;
  result.peak_mib = static_cast<double>(peak_kib) / 1024.0;
  result.outcome = run->output.substr(static_cast<std::size_t>(consumed));
  while (!result.outcome.empty() && result.outcome.back() == '\n') result.outcome.pop_back();
  return result;
}

}  // namespace

int load_once(const char* path) {
  const rlimit cpu{kCpuSecondsPerLoad, kCpuSecondsPerLoad};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit memory{kAddressSpacePerLoad, kAddressSpacePerLoad};
  setrlimit(RLIMIT_AS, &memory);
  const long long start = probe::now_ns();
  const auto catalog = quorvane::load_catalog(path);
  const double seconds = static_cast<double>(probe::now_ns() - start) / 1e9;
  std::string outcome;
  if (catalog) {
    outcome = "loaded " + std::to_string(catalog->subjects().size()) + " subjects";
  } else {
    outcome = "refused: " + std::string(catalog.error().message());
    // 157 characters plus "..." keeps the outcome at 160 characters at most.
    if (outcome.size() > 160) outcome = outcome.substr(0, 157) + "...";
  }
  std::printf("%.6f %ld %s\n", seconds, probe::peak_rss_kib(), outcome.c_str());
  return 0;
}

std::optional<LoadMeasure> measure_load(const std::string& self, const std::filesystem::path& file, int runs) {
  std::optional<LoadMeasure> result;
  for (int run = 0; run < runs; ++run) {
    const auto once = measure_once(self, file);
    // A failed or unfinished run is returned as it is, and the measures of earlier runs are
    // dropped.
    if (!once || !once->completed) return once;
    if (!result) {
      result = once;
      continue;
    }
    result->seconds = std::min(result->seconds, once->seconds);
    result->peak_mib = std::max(result->peak_mib, once->peak_mib);
  }
  return result;
}

}  // namespace bench
