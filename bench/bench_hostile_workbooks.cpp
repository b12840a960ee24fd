// Loads a set of adversarial workbooks, each under 2 MB on disk, and reports the worst wall time
// and peak memory of one load. Each load runs in a fresh process (this program run as
// `bench_hostile_workbooks --load FILE`), which reports its own load time and the peak resident
// size of its whole address space (VmHWM), so no load inherits another's memory. Each workbook is
// loaded three times: its time is the least of the three (the run least disturbed by the rest of
// the machine), its peak the largest. Last line:
//   hostile worst_s=<seconds> worst_peak_mib=<MiB>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "catalog/template_writer.hpp"
#include "catalog/workbook_reader.hpp"
#include "hostile/hostile_cases.hpp"
#include "startup/probe_measures.hpp"
#include "support/child_run.hpp"

namespace {

constexpr std::uintmax_t kMaxFileBytes = 2'000'000;
constexpr int kRunsPerWorkbook = 3;

// A load that runs away is stopped rather than left to hold the machine.
constexpr rlim_t kCpuSecondsPerLoad = 60;
constexpr rlim_t kAddressSpacePerLoad = rlim_t{4} << 30;

// Child side: one load, then "<seconds> <peak KiB> <outcome>" on standard output.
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
    if (outcome.size() > 160) outcome = outcome.substr(0, 157) + "...";
  }
  std::printf("%.6f %ld %s\n", seconds, probe::peak_rss_kib(), outcome.c_str());
  return 0;
}

struct Measure {
  double seconds = 0;
  double peak_mib = 0;
  std::string outcome;
  bool completed = true;
};

std::optional<Measure> measure(const std::string& self, const std::filesystem::path& file) {
  const auto run = bench::run_child({self, "--load", file.string()});
  if (!run) return std::nullopt;
  const int status = run->status;
  const std::string& text = run->output;
  Measure result;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The process could not report: its wall time as seen from here, and no peak (the kernel's
    // figure for a spawned process may include its launcher's).
    result.seconds = static_cast<double>(probe::now_ns() - run->started_ns) / 1e9;
    result.outcome = WIFSIGNALED(status) ? "stopped by signal " + std::to_string(WTERMSIG(status))
                                         : "exited with status " + std::to_string(WEXITSTATUS(status));
    result.completed = false;
    return result;
  }
  long peak_kib = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%lf %ld %n", &result.seconds, &peak_kib, &consumed) < 2) return std::nullopt;
  result.peak_mib = static_cast<double>(peak_kib) / 1024.0;
  result.outcome = text.substr(static_cast<std::size_t>(consumed));
  while (!result.outcome.empty() && result.outcome.back() == '\n') result.outcome.pop_back();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return load_once(argv[2]);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto dir = std::filesystem::temp_directory_path() / ("quorvane-hostile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  // A process that loads the blank template: what every load costs before the workbook matters.
  const auto baseline_file = dir / "template.xlsx";
  if (!quorvane::build_archive_template(baseline_file)) return 1;
  if (const auto baseline = measure(self, baseline_file)) {
    std::printf("baseline (blank template): %.3f s, peak %.1f MiB\n", baseline->seconds, baseline->peak_mib);
  }
  for (const auto& hostile_case : hostile::hostile_cases()) {
    std::printf("  %-26s %s\n", hostile_case.name, hostile_case.what);
  }
  double worst_seconds = 0;
  double worst_peak = 0;
  bool failed = false;
  std::printf("%-26s %9s %9s %10s  %s\n", "workbook", "file_kb", "seconds", "peak_mib", "outcome");
  for (const auto& hostile_case : hostile::hostile_cases()) {
    const auto file = dir / (std::string(hostile_case.name) + ".xlsx");
    try {
      hostile_case.write(file);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: cannot write the workbook: %s\n", hostile_case.name, error.what());
      failed = true;
      continue;
    }
    const auto size = std::filesystem::file_size(file);
    if (size >= kMaxFileBytes) {
      std::fprintf(stderr, "%s: the workbook is %ju bytes, not under 2 MB\n", hostile_case.name, size);
      failed = true;
    }
    std::optional<Measure> result;
    for (int run = 0; run < kRunsPerWorkbook; ++run) {
      const auto once = measure(self, file);
      if (!once || !once->completed) {
        result = once;
        break;
      }
      if (!result) {
        result = once;
        continue;
      }
      result->seconds = std::min(result->seconds, once->seconds);
      result->peak_mib = std::max(result->peak_mib, once->peak_mib);
    }
    std::filesystem::remove(file);
    if (!result) {
      std::fprintf(stderr, "%s: the loading process failed\n", hostile_case.name);
      failed = true;
      continue;
    }
    std::printf("%-26s %9.0f %9.3f %10.1f  %s\n", hostile_case.name, static_cast<double>(size) / 1000.0,
                result->seconds, result->peak_mib, result->outcome.c_str());
    if (!result->completed) failed = true;
    std::fflush(stdout);
    worst_seconds = std::max(worst_seconds, result->seconds);
    worst_peak = std::max(worst_peak, result->peak_mib);
  }
  std::filesystem::remove_all(dir);
  std::printf("hostile worst_s=%.3f worst_peak_mib=%.1f\n", worst_seconds, worst_peak);
  return failed ? 1 : 0;
}
