// Start-up benchmark: time from exec to the page's first `archive_status` request, and the peak
// resident size of the main process, for the program and for a bare WebKitGTK window loading the
// same page from memory, run alternately in the same session. Runs itself under a private X
// server. Last line: startup ratio=<app/floor> app_ms=<median> floor_ms=<median> app_rss_mib=<peak>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_run.hpp"
#include "support/private_x_server.hpp"

namespace {

constexpr int kRuns = 7;

struct Sample {
  double ms = 0;
  double rss_mib = 0;
};

// Starts `program`, reads its "<ns> <kib>" line; nothing on failure.
std::optional<Sample> measure(const std::string& program, const std::string& data_home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
  env.push_back("XDG_DATA_HOME=" + data_home);
  env.push_back("QUORVANE_E2E=1");  // no update check: nothing but start-up is measured
  const auto run = bench::run_child({program}, std::move(env), /*quiet_stderr=*/true);
  if (!run) return std::nullopt;
  long long stamp = 0;
  long kib = 0;
  if (std::sscanf(run->output.c_str(), "%lld %ld", &stamp, &kib) != 2) return std::nullopt;
  return Sample{static_cast<double>(stamp - run->started_ns) / 1e6, static_cast<double>(kib) / 1024.0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::under_private_x_server("bench_startup", QUORVANE_SOURCE_DIR)) return 1;
  (void)argc;
  (void)argv;
  std::string data_home = std::filesystem::temp_directory_path() / ("quorvane-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(data_home);

  // One warm-up run of each, then alternate so both see the same machine state.
  measure(QUORVANE_APP_PROBE, data_home);
  measure(QUORVANE_FLOOR_PROBE, data_home);
  std::vector<double> app_ms, floor_ms, app_rss, floor_rss;
  for (int i = 0; i < kRuns; ++i) {
    auto a = measure(QUORVANE_APP_PROBE, data_home);
    auto f = measure(QUORVANE_FLOOR_PROBE, data_home);
    if (!a || !f) {
      std::fprintf(stderr, "bench_startup: a probe did not report\n");
      return 1;
    }
    app_ms.push_back(a->ms);
    floor_ms.push_back(f->ms);
    app_rss.push_back(a->rss_mib);
    floor_rss.push_back(f->rss_mib);
    std::printf("run %d: app %.1f ms %.1f MiB, floor %.1f ms %.1f MiB\n", i + 1, a->ms, a->rss_mib, f->ms, f->rss_mib);
  }
  std::filesystem::remove_all(data_home);
  double app = median(app_ms), floor = median(floor_ms);
  double app_peak = *std::max_element(app_rss.begin(), app_rss.end());
  double floor_peak = *std::max_element(floor_rss.begin(), floor_rss.end());
  std::printf("floor_rss_mib=%.1f app_min_ms=%.1f floor_min_ms=%.1f\n", floor_peak,
              *std::min_element(app_ms.begin(), app_ms.end()), *std::min_element(floor_ms.begin(), floor_ms.end()));
  std::printf("startup ratio=%.3f app_ms=%.1f floor_ms=%.1f app_rss_mib=%.1f\n", app / floor, app, floor, app_peak);
  return 0;
}
