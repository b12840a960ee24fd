// The cost of an application command through the real bridge: `compose_query` against a stored
// archive, and the cheapest plug-in call (`plugin:app|version`), each sent from the page and timed
// there in blocks of calls, the two kinds taking turns block by block in the same program run. Runs
// itself under a private X server.
// Last line: bridge compose_ms=<per call> noop_ms=<per call> ratio=<compose/noop>
//            compose_best_block_ms=<per call> noop_best_block_ms=<per call>
// The per-call figures are the medians over all blocks; the best block is the floor of each kind.
#include <unistd.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/shell_harness.hpp"
#include "app/app_context.hpp"
#include "app/run.hpp"
#include "shell/assets/page_assets_embedded.hpp"
#include "support/private_x_server.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRounds = 9;
constexpr int kBlocksPerRound = 10;
constexpr int kCallsPerBlock = 100;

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

// The per-call times of one kind's blocks, as the page returned them.
std::optional<std::vector<double>> block_times(const json& value) {
  if (!value.is_array() || value.size() != static_cast<size_t>(kBlocksPerRound)) return std::nullopt;
  std::vector<double> times;
  for (const json& t : value) {
    if (!t.is_number()) return std::nullopt;
    times.push_back(t.get<double>());
  }
  return times;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  if (!bench::under_private_x_server("bench_bridge", QUORVANE_SOURCE_DIR)) return 1;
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
      const std::string script = "const blocks = " + std::to_string(kBlocksPerRound) +
                                 ", n = " + std::to_string(kCallsPerBlock) + R"JS(;
        const ipc = window.__QUORVANE_IPC__;
        const time = async (call) => { const t = performance.now(); for (let i = 0; i < n; i++) await call(); return (performance.now() - t) / n; };
        const compose = [], noop = [];
        for (let b = 0; b < blocks; b++) {
          compose.push(await time(() => ipc.invoke('compose_query', { query: '7 1/5 1/3 1/4' })));
          noop.push(await time(() => ipc.invoke('plugin:app|version')));
        }
        return [compose, noop];)JS";
      quorvane::testing::eval(*window, script, std::chrono::seconds(120));  // warm-up
      for (int round = 0; round < kRounds; ++round) {
        auto r = quorvane::testing::eval(*window, script, std::chrono::seconds(120));
        if (!r || !r->is_array() || r->size() != 2) break;
        const auto compose_blocks = block_times((*r)[0]);
        const auto noop_blocks = block_times((*r)[1]);
        if (!compose_blocks || !noop_blocks) break;
        compose_ms.insert(compose_ms.end(), compose_blocks->begin(), compose_blocks->end());
        noop_ms.insert(noop_ms.end(), noop_blocks->begin(), noop_blocks->end());
        std::printf("round %d: compose %.4f ms, no-op %.4f ms (median of %d blocks of %d calls)\n", round + 1,
                    median(*compose_blocks), median(*noop_blocks), kBlocksPerRound, kCallsPerBlock);
      }
      measured = compose_ms.size() == static_cast<size_t>(kRounds * kBlocksPerRound);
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
  std::printf("bridge compose_ms=%.4f noop_ms=%.4f ratio=%.2f compose_best_block_ms=%.4f noop_best_block_ms=%.4f\n",
              compose, noop, compose / noop, *std::min_element(compose_ms.begin(), compose_ms.end()),
              *std::min_element(noop_ms.begin(), noop_ms.end()));
  return 0;
}
