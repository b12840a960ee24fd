// Measures load_catalog on a large archive against the floor of reading the same parts
// (support/parse_floor.hpp), and what stays resident after loading a small archive beside a large
// sheet nobody reads. The last line of the output is the summary:
//   load_catalog ratio=<load / floor> peak_mib=<peak resident growth during one load>
//   catalog_mib=<bytes of the catalog's maps and distinct texts>
//   unread_sheet_held_mib=<resident growth while the small archive's catalog is kept>
//   unread_sheet_catalog_mib=<bytes of that catalog's maps and distinct texts>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "catalog/workbook_reader.hpp"
#include "support/parse_floor.hpp"

namespace {

// Each module sheet gets 50,000 rows, which come to 200 levels of 250 indexes each.
constexpr int kSubjects = 200'000;
constexpr int kModuleRows = 50'000;
constexpr std::size_t kBodyBytes = 200;

// Set by main before the benchmarks run; `BM_Floor` and `BM_LoadCatalog` both read this archive.
std::filesystem::path g_archive;

// Draws from 32 characters (26 letters, five spaces, a comma), and `sizeof - 1` drops the
// terminating NUL. Forcing both ends to 'x' means no text begins or ends with a space or comma.
// `length` must be at least 1, since `front()` is used on the string.
std::string random_text(std::mt19937_64& random, std::size_t length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz     ,";
  std::string text(length, ' ');
  for (auto& c : text) c = kLetters[random() % (sizeof(kLetters) - 1)];
  text.front() = 'x';
  text.back() = 'x';
  return text;
}

// Turns any libxlsxwriter error into an exception carrying the library's message, which aborts
// generation.
void check(lxw_error error) {
  if (error != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(error));
}

// The fixed seed makes the archive identical on every run. Row 0 of each sheet is a header row,
// and module sheets carry Name, Level, Status and Prompt columns.
void generate_archive(const std::filesystem::path& path) {
  std::mt19937_64 random(42);
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) throw std::runtime_error("workbook_new failed");
  lxw_worksheet* subjects = workbook_add_worksheet(workbook, "Subjects");
  check(worksheet_write_string(subjects, 0, 0, "Name", nullptr));
  check(worksheet_write_string(subjects, 0, 1, "Body", nullptr));
  for (int row = 1; row <= kSubjects; ++row) {
    const std::string name = "Subject " + std::to_string(row);
    check(worksheet_write_string(subjects, static_cast<lxw_row_t>(row), 0, name.c_str(), nullptr));
    check(worksheet_write_string(subjects, static_cast<lxw_row_t>(row), 1, random_text(random, kBodyBytes).c_str(),
                                 nullptr));
  }
  for (const char* kind : {"Outfit", "Pose", "Action", "Scene"}) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, (std::string(kind) + "s").c_str());
    const char* header[] = {"Name", "Level", "Status", "Prompt"};
    for (lxw_col_t column = 0; column < 4; ++column) check(worksheet_write_string(sheet, 0, column, header[column], nullptr));
    for (int row = 1; row <= kModuleRows; ++row) {
      // Row 1 gives level 1, index 1; row 251 gives level 2, index 1; row 50,000 gives level 200,
      // index 250. Names are not zero-padded, for example "Outfit L1-1".
      const int level = 1 + (row - 1) / 250;
      const int index = 1 + (row - 1) % 250;
      const std::string name = std::string(kind) + " L" + std::to_string(level) + "-" + std::to_string(index);
      const auto r = static_cast<lxw_row_t>(row);
      check(worksheet_write_string(sheet, r, 0, name.c_str(), nullptr));
      check(worksheet_write_number(sheet, r, 1, level, nullptr));
      check(worksheet_write_string(sheet, r, 2, "USE", nullptr));
      check(worksheet_write_string(sheet, r, 3, random_text(random, 100).c_str(), nullptr));
    }
  }
  check(workbook_close(workbook));
}

// The five sheets with 130 rows, beside a Notes sheet of 200,000 distinct texts that share the
// shared-strings table with them.
void generate_unread_sheet_archive(const std::filesystem::path& path) {
  std::mt19937_64 random(7);
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) throw std::runtime_error("workbook_new failed");
  lxw_worksheet* subjects = workbook_add_worksheet(workbook, "Subjects");
  check(worksheet_write_string(subjects, 0, 0, "Name", nullptr));
  check(worksheet_write_string(subjects, 0, 1, "Body", nullptr));
  for (int row = 1; row <= 130; ++row) {
    const auto r = static_cast<lxw_row_t>(row);
    check(worksheet_write_string(subjects, r, 0, ("Subject " + std::to_string(row)).c_str(), nullptr));
    check(worksheet_write_string(subjects, r, 1, random_text(random, kBodyBytes).c_str(), nullptr));
  }
  for (const char* kind : {"Outfit", "Pose", "Action", "Scene"}) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, (std::string(kind) + "s").c_str());
    // Module sheets here have no header row and leave column 1 (level) empty, writing only the
    // name, status and prompt.
    for (int row = 1; row <= 130; ++row) {
      const auto r = static_cast<lxw_row_t>(row);
      const std::string name = std::string(kind) + " L1-" + std::to_string(row);
      check(worksheet_write_string(sheet, r, 0, name.c_str(), nullptr));
      check(worksheet_write_string(sheet, r, 2, "USE", nullptr));
      check(worksheet_write_string(sheet, r, 3, random_text(random, 100).c_str(), nullptr));
    }
  }
  // The Notes sheet starts at row 0 and adds 200,000 random 40-character texts.
  lxw_worksheet* notes = workbook_add_worksheet(workbook, "Notes");
  for (int row = 0; row < 200'000; ++row) {
    check(worksheet_write_string(notes, static_cast<lxw_row_t>(row), 0, random_text(random, 40).c_str(), nullptr));
  }
  check(workbook_close(workbook));
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) bench::inflate_and_tokenise(g_archive);
}

void BM_LoadCatalog(benchmark::State& state) {
  for (auto _ : state) {
    auto catalog = quorvane::load_catalog(g_archive);
    if (!catalog) {
      state.SkipWithError(std::string(catalog.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(catalog);
  }
}

// Each benchmark runs for at least two seconds and reports in milliseconds.
BENCHMARK(BM_Floor)->Name("floor")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadCatalog)->Name("load_catalog")->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, double> seconds_per_iteration;
  // Seconds per iteration come from the accumulated real time over the iteration count. A later
  // run under the same function name replaces an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.iterations > 0) {
        seconds_per_iteration[run.run_name.function_name] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Returns the kB figure after `field` in `/proc/self/status`; `strtoull` skips the spaces after
// the colon. If the field is absent, it returns 0.
std::size_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

// Each distinct text once: entries that share a text share its storage.
class DistinctTexts {
 public:
  // Texts are told apart by data pointer, not content, so equal texts stored apart count twice,
  // entries sharing one buffer count once, and empty texts never count.
  void add(std::string_view text) {
    if (!text.empty() && seen_.insert(text.data()).second) bytes += text.size();
  }
  std::size_t bytes = 0;

 private:
  std::unordered_set<const char*> seen_;
};

// This is an estimate only, rounded up to 16-byte chunks. For a 48-byte `value_type`, 8 + 48 + 8 +
// 8 = 72 rounds up to 80 per node, plus one pointer per bucket.
template <class Map>
std::size_t map_bytes(const Map& map) {
  // Each node: the next pointer, the value and (for keys whose hash is not trivial) the cached
  // hash, in one malloc chunk; plus the bucket array.
  const std::size_t node = (8 + sizeof(typename Map::value_type) + 8 + 8 + 15) / 16 * 16;
  return map.bucket_count() * sizeof(void*) + map.size() * node;
}

// Adds the catalog object, each map, the subject row list, each kind's key list and the distinct
// text bytes, then divides by 2^20 for MiB.
double catalog_mib(const quorvane::PromptCatalog& catalog) {
  std::size_t bytes = sizeof(catalog) + map_bytes(catalog.subjects());
  DistinctTexts texts;
  for (const auto& [row, entry] : catalog.subjects()) {
    texts.add(entry.name);
    texts.add(entry.body);
  }
  bytes += catalog.subject_rows().size() * sizeof(std::uint32_t);
  for (const auto kind : quorvane::kModuleKinds) {
    bytes += map_bytes(catalog.modules(kind)) + catalog.module_keys(kind).size() * sizeof(quorvane::ModuleKey);
    for (const auto& [key, entry] : catalog.modules(kind)) {
      texts.add(entry.name);
      texts.add(entry.status);
      texts.add(entry.prompt);
    }
  }
  return static_cast<double>(bytes + texts.bytes) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / ("quorvane-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  g_archive = dir / "large_archive.xlsx";
  std::cout << "generating " << g_archive << " (" << kSubjects << " subjects, " << kModuleRows
            << " rows per module sheet)..." << std::endl;
  generate_archive(g_archive);
  std::cout << "archive size " << std::filesystem::file_size(g_archive) / (1 << 20) << " MiB" << std::endl;

  // Peak memory of one load, measured before any timing run so that no freed memory is reused.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t before_kib = status_kib("VmRSS:");
  double catalog_size = 0;
  std::size_t peak_kib = 0;
  {
    auto catalog = quorvane::load_catalog(g_archive);
    if (!catalog) {
      std::cerr << "load_catalog failed: " << catalog.error().message() << std::endl;
      return 1;
    }
    // The peak is read while the catalog is still alive, before leaving the scope frees it.
    peak_kib = status_kib("VmHWM:");
    catalog_size = catalog_mib(*catalog);
  }

  std::cout << "resident before the load " << before_kib / 1024 << " MiB, highest during it " << peak_kib / 1024
            << " MiB" << std::endl;

  // What a catalog of a few hundred texts keeps once a workbook with a large unread sheet is read.
  const auto unread = dir / "unread_sheet.xlsx";
  generate_unread_sheet_archive(unread);
  malloc_trim(0);
  // The baseline is taken after the second archive is written and the heap trimmed, so writing it
  // is not counted as held memory.
  const std::size_t idle_kib = status_kib("VmRSS:");
  double unread_held_mib = 0;
  double unread_catalog_mib = 0;
  {
    auto catalog = quorvane::load_catalog(unread);
    if (!catalog) {
      std::cerr << "load_catalog failed: " << catalog.error().message() << std::endl;
      return 1;
    }
    const std::size_t held_kib = status_kib("VmRSS:");
    // The difference is clamped at zero in case resident memory shrank during the load.
    unread_held_mib = static_cast<double>(held_kib > idle_kib ? held_kib - idle_kib : 0) / 1024.0;
    unread_catalog_mib = catalog_mib(*catalog);
  }
  std::cout << "unread sheet archive " << std::filesystem::file_size(unread) / 1024 << " KiB" << std::endl;

  // Benchmark flags are parsed only here, after both memory figures are taken, so the timing runs
  // cannot disturb them.
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);

  // `operator[]` yields 0 for a benchmark that was filtered out; the ratio below guards against a
  // zero floor.
  const double floor = reporter.seconds_per_iteration["floor"];
  const double load = reporter.seconds_per_iteration["load_catalog"];
  // Peak growth is VmHWM minus the pre-load resident size, clamped at zero.
  const double peak_mib = static_cast<double>(peak_kib > before_kib ? peak_kib - before_kib : 0) / 1024.0;
  char line[320];
  std::snprintf(line, sizeof(line),
                "load_catalog ratio=%.2f peak_mib=%.1f catalog_mib=%.1f unread_sheet_held_mib=%.1f "
                "unread_sheet_catalog_mib=%.2f",
                floor > 0 ? load / floor : 0.0, peak_mib, catalog_size, unread_held_mib, unread_catalog_mib);
  std::cout << line << std::endl;
  return 0;
}
