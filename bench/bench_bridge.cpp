// The cost of an application command through the real bridge: `compose_query` against a stored
// archive, and the cheapest plug-in call (`plugin:app|version`), each sent from the page and timed
// there, in alternating rounds of the same program run. Runs itself under a private X server.
// Last line: bridge compose_ms=<per call> noop_ms=<per call> ratio=<compose/noop>
#include <unistd.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/shell_harness.hpp"
#include "app/app_context.hpp"
#include "app/run.hpp"
#include "shell/assets/page_assets_embedded.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRounds = 9;
constexpr int kCallsPerRound = 1000;

bool write_archive(const fs::path& path) {
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (workbook == nullptr) return false;
  lxw_worksheet* subjects = workbook_add_worksheet(workbook, "Subjects");
  worksheet_write_string(subjects, 0, 0, "Name", nullptr);
  worksheet_write_string(subjects, 0, 1, "Body", nullptr);
  for (int row = 1; row <= 200; ++row) {
    worksheet_write_string(subjects, static_cast<lxw_row_t>(row), 0, ("Subject " + std::to_string(row)).c_str(), nullptr);
    worksheet_write_string(subjects, static_cast<lxw_row_t>(row), 1, std::string(200, 'b').c_str(), nullptr);
  }
  for (const char* kind : {"Outfit", "Pose", "Action", "Scene"}) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, (std::string(kind) + "s").c_str());
    worksheet_write_string(sheet, 0, 0, "Name", nullptr);
    for (int row = 1; row <= 50; ++row) {
      const auto r = static_cast<lxw_row_t>(row);
      worksheet_write_string(sheet, r, 0, (std::string(kind) + " L1-" + std::to_string(row)).c_str(), nullptr);
      worksheet_write_string(sheet, r, 2, "USE", nullptr);
      worksheet_write_string(sheet, r, 3, std::string(100, 'p').c_str(), nullptr);
    }
  }
  return workbook_close(workbook) == LXW_NO_ERROR;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  if (std::getenv("QUORVANE_BENCH_IN_XVFB") == nullptr) {
    setenv("QUORVANE_BENCH_IN_XVFB", "1", 1);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string wrapper = std::string(QUORVANE_SOURCE_DIR) + "/tools/with-xvfb.sh";
    char* args[] = {wrapper.data(), self.data(), nullptr};
    execv(wrapper.c_str(), args);
    std::perror("bench_bridge: cannot start the private X server");
    return 1;
  }
  const fs::path data_home = fs::temp_directory_path() / ("quorvane-bench-bridge-" + std::to_string(getpid()));
  fs::create_directories(data_home / "com.quorvane.desktop");
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  setenv("QUORVANE_E2E", "1", 1);  // no guide, no update check: only the calls below reach the back end
  if (!write_archive(data_home / "com.quorvane.desktop" / "prompt_archive.xlsx")) {
    std::fprintf(stderr, "bench_bridge: cannot write the archive\n");
    return 1;
  }

  std::vector<double> compose_ms, noop_ms;
  bool measured = false;
  quorvane::ShellBuilder builder = quorvane::assemble_app_builder();
  builder.on_started([&](quorvane::PluginHost& host) {
    auto window = host.window("main");
    if (window && quorvane::testing::wait_for_page(*window)) {
      // The automation reload comes 300 ms after start; measure on the page that stays.
      quorvane::testing::spin_for(std::chrono::milliseconds(1500));
      quorvane::testing::wait_for_page(*window);
      const std::string script = "const n = " + std::to_string(kCallsPerRound) + R"JS(;
        const ipc = window.__QUORVANE_IPC__;
        const time = async (call) => { const t = performance.now(); for (let i = 0; i < n; i++) await call(); return (performance.now() - t) / n; };
        const compose = await time(() => ipc.invoke('compose_query', { query: '7 1/5 1/3 1/4' }));
        const noop = await time(() => ipc.invoke('plugin:app|version'));
        return [compose, noop];)JS";
      quorvane::testing::eval(*window, script, std::chrono::seconds(120));  // warm-up
      for (int round = 0; round < kRounds; ++round) {
        auto r = quorvane::testing::eval(*window, script, std::chrono::seconds(120));
        if (!r || !r->is_array() || r->size() != 2) break;
        compose_ms.push_back((*r)[0].get<double>());
        noop_ms.push_back((*r)[1].get<double>());
        std::printf("round %d: compose %.4f ms, no-op %.4f ms\n", round + 1, compose_ms.back(), noop_ms.back());
      }
      measured = compose_ms.size() == kRounds;
    }
    host.request_exit(0);
  });
  auto config = quorvane::build_config_on_context_thread(quorvane::generated::embedded_page_assets());
  if (!config) return 101;
  builder.run(std::move(*config));
  fs::remove_all(data_home);
  if (!measured) {
    std::fprintf(stderr, "bench_bridge: the page did not answer\n");
    return 1;
  }
  const double compose = median(compose_ms), noop = median(noop_ms);
  std::printf("bridge compose_ms=%.4f noop_ms=%.4f ratio=%.2f\n", compose, noop, compose / noop);
  return 0;
}
