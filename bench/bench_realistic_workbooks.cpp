// Loads archives shaped as generated prompt archives are (their texts repeat heavily, so they
// deflate far better than ordinary spreadsheets), each timed against the floor of reading the same
// parts (support/parse_floor.hpp), both in this process and the least of a few runs, as the
// load_catalog benchmark does: memory the first run took is reused, so that the figure is the
// reader's own work rather than the machine's cost of handing out fresh pages. Peak memory comes
// from a load in a fresh process (see support/load_measure.hpp). Last line:
//   realistic worst_ratio=<load / floor, the worst shape> worst_peak_mib=<MiB>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "archive_shapes.hpp"
#include "catalog/workbook_reader.hpp"
#include "support/load_measure.hpp"
#include "support/parse_floor.hpp"

namespace {

constexpr int kRuns = 5;

// The least of `kRuns` timings of `work`, in seconds, after one run that is not timed.
template <class Work>
double least_seconds(Work work) {
  work();
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = run == 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

void load(const std::filesystem::path& file) {
  if (const auto catalog = quorvane::load_catalog(file); !catalog) {
    throw std::runtime_error(std::string(catalog.error().message()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return bench::load_once(argv[2]);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto dir = std::filesystem::temp_directory_path() / ("quorvane-realistic-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& shape : quorvane::testing::realistic_shapes()) std::printf("  %-22s %s\n", shape.name, shape.what);
  std::printf("%-22s %9s %9s %9s %7s %10s  %s\n", "workbook", "file_kb", "floor_s", "load_s", "ratio", "peak_mib",
              "outcome");
  double worst_ratio = 0;
  double worst_peak = 0;
  bool failed = false;
  for (const auto& shape : quorvane::testing::realistic_shapes()) {
    const auto file = dir / (std::string(shape.name) + ".xlsx");
    double floor = 0;
    double seconds = 0;
    try {
      quorvane::testing::write_archive(file, shape.build(), shape.strings);
      floor = least_seconds([&] { bench::inflate_and_tokenise(file); });
      seconds = least_seconds([&] { load(file); });
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", shape.name, error.what());
      failed = true;
      continue;
    }
    const auto fresh = bench::measure_load(self, file, 1);
    const auto size = std::filesystem::file_size(file);
    std::filesystem::remove(file);
    if (!fresh || !fresh->completed) {
      std::fprintf(stderr, "%s: %s\n", shape.name, fresh ? fresh->outcome.c_str() : "the loading process failed");
      failed = true;
      continue;
    }
    const double ratio = floor > 0 ? seconds / floor : 0;
    std::printf("%-22s %9.0f %9.3f %9.3f %7.2f %10.1f  %s\n", shape.name, static_cast<double>(size) / 1000.0, floor,
                seconds, ratio, fresh->peak_mib, fresh->outcome.c_str());
    std::fflush(stdout);
    worst_ratio = std::max(worst_ratio, ratio);
    worst_peak = std::max(worst_peak, fresh->peak_mib);
  }
  std::filesystem::remove_all(dir);
  std::printf("realistic worst_ratio=%.2f worst_peak_mib=%.1f\n", worst_ratio, worst_peak);
  return failed ? 1 : 0;
}
