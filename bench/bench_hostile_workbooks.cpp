// Loads a set of adversarial workbooks, each under 2 MB on disk, and reports the worst wall time
// and peak memory of one load. Each load runs in a fresh process (see support/load_measure.hpp);
// each workbook is loaded three times: its time is the least of the three, its peak the largest.
// (Directories of more than 43,000 entries cannot fit in 2 MB: their cases may take more.)
// `--write CASE FILE` writes one case's workbook instead. Last line:
//   hostile worst_s=<seconds> worst_peak_mib=<MiB> colliding_over_control=<ratio>
//     worst_over_line_breaks=<ratio> (<case>)
// the last the slowest case's time over that of the workbook that fills the reading allowance
// with line breaks, the costliest shape per byte of allowance the pricing knows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

#include "catalog/template_writer.hpp"
#include "hostile/hostile_cases.hpp"
#include "support/load_measure.hpp"

namespace {

constexpr int kRunsPerWorkbook = 3;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return bench::load_once(argv[2]);
  // Writes one case's workbook, to look at it or load it by hand.
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    for (const auto& hostile_case : hostile::hostile_cases()) {
      if (std::strcmp(hostile_case.name, argv[2]) != 0) continue;
      hostile_case.write(argv[3]);
      return 0;
    }
    std::fprintf(stderr, "no case named %s\n", argv[2]);
    return 2;
  }

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto dir = std::filesystem::temp_directory_path() / ("quorvane-hostile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  // A process that loads the blank template: what every load costs before the workbook matters.
  const auto baseline_file = dir / "template.xlsx";
  if (!quorvane::build_archive_template(baseline_file)) return 1;
  if (const auto baseline = bench::measure_load(self, baseline_file, 1)) {
    std::printf("baseline (blank template): %.3f s, peak %.1f MiB\n", baseline->seconds, baseline->peak_mib);
  }
  for (const auto& hostile_case : hostile::hostile_cases()) {
    std::printf("  %-26s %s\n", hostile_case.name, hostile_case.what);
  }
  std::map<std::string, double> seconds;
  double worst_seconds = 0;
  double worst_peak = 0;
  bool failed = false;
  std::printf("%-26s %9s %9s %10s  %s\n", "workbook", "file_kb", "seconds", "peak_mib", "outcome");
  // Naming cases on the command line runs only those.
  const auto chosen = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
  };
  for (const auto& hostile_case : hostile::hostile_cases()) {
    if (!chosen(hostile_case.name)) continue;
    const auto file = dir / (std::string(hostile_case.name) + ".xlsx");
    try {
      hostile_case.write(file);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: cannot write the workbook: %s\n", hostile_case.name, error.what());
      failed = true;
      continue;
    }
    const auto size = std::filesystem::file_size(file);
    if (size >= hostile_case.max_file_bytes) {
      std::fprintf(stderr, "%s: the workbook is %ju bytes, not under %ju\n", hostile_case.name, size,
                   hostile_case.max_file_bytes);
      failed = true;
    }
    const auto result = bench::measure_load(self, file, kRunsPerWorkbook);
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
    seconds[hostile_case.name] = result->seconds;
  }
  std::filesystem::remove_all(dir);
  std::printf("hostile worst_s=%.3f worst_peak_mib=%.1f", worst_seconds, worst_peak);
  // Texts made to share one standard string hash against the same shape hashed apart.
  if (seconds.contains("colliding_texts") && seconds.contains("colliding_control")) {
    std::printf(" colliding_over_control=%.2f", seconds["colliding_texts"] / seconds["colliding_control"]);
  }
  if (seconds.contains("line_breaks") && seconds["line_breaks"] > 0) {
    const auto slowest = std::max_element(seconds.begin(), seconds.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    std::printf(" worst_over_line_breaks=%.2f (%s)", slowest->second / seconds["line_breaks"], slowest->first.c_str());
  }
  std::printf("\n");
  return failed ? 1 : 0;
}
