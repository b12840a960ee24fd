// Cost of one compose against archives of very different sizes, next to the cost of merely
// joining the five texts the composition produces.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "compose/composer.hpp"
#include "compose/random_compose.hpp"

namespace {

using namespace quorvane;

constexpr std::uint32_t kLargeSubjects = 200'000;
constexpr std::uint32_t kSmallSubjects = 2'000;
constexpr std::uint32_t kLargeEntries = 50'000;
constexpr std::uint32_t kSmallEntries = 500;
constexpr std::uint32_t kIndexesPerLevel = 250;
constexpr const char* kQuery = "1000 1lvl12 2lvl45 1lvl200 2lvl99";

// Subject rows start at 2, so `n = 0` gives row 2, "Subject 2". Module entry `n` goes to level `1
// + n / 250` and index `1 + n % 250`, with indexes below 10 zero-padded in the key text. For
// example, `n = 0` gives "1-01", `n = 260` gives "2-11" and `n = 99` gives "1-100". With 50,000
// entries the levels run from 1 to 200; with 500 entries they are only 1 and 2.
PromptCatalog build_catalog(std::uint32_t subject_count, std::uint32_t entries_per_kind) {
  PromptCatalog::SubjectMap subjects;
  subjects.reserve(subject_count);
  for (std::uint32_t n = 0; n < subject_count; ++n) {
    const std::uint32_t row = n + 2;
    subjects.emplace(row, SubjectEntry{"Subject " + std::to_string(row),
                                       "1girl, silver hair, blue eyes, subject " + std::to_string(row), row});
  }
  std::array<PromptCatalog::ModuleMap, 4> modules;
  for (const auto kind : kModuleKinds) {
    auto& map = modules[kind_position(kind)];
    map.reserve(entries_per_kind);
    for (std::uint32_t n = 0; n < entries_per_kind; ++n) {
      // Levels fit in `uint8_t` only while `entries_per_kind` stays at or below 255 × 250 =
      // 63,750; beyond that the cast wraps.
      const auto level = static_cast<std::uint8_t>(1 + n / kIndexesPerLevel);
      const auto index = static_cast<std::uint8_t>(1 + n % kIndexesPerLevel);
      const std::string key = std::to_string(level) + "-" + (index < 10 ? "0" : "") + std::to_string(index);
      map.emplace(ModuleKey{level, index},
                  ModuleEntry{std::string(fmt_module_kind(kind)) + " L" + key, "",
                              std::string(module_part_kind(kind)) + " prompt " + key + ", detailed lighting", level,
                              index});
    }
  }
  return PromptCatalog(std::move(subjects), std::move(modules));
}

// The function-local static is built once, on the first call, and shared by every benchmark after
// that; main calls both builders before timing so no benchmark pays for construction.
const PromptCatalog& large_catalog() {
  static const PromptCatalog catalog = build_catalog(kLargeSubjects, kLargeEntries);
  return catalog;
}

const PromptCatalog& small_catalog() {
  static const PromptCatalog catalog = build_catalog(kSmallSubjects, kSmallEntries);
  return catalog;
}

// Joins the texts of an already composed result with single spaces into a string reserved to its
// exact size, timing only the joining and none of the composing.
void BM_JoinFloor(benchmark::State& state) {
  const auto composed = compose_from_query(large_catalog(), kQuery);
  if (!composed) {
    state.SkipWithError("the benchmark query does not compose");
    return;
  }
  std::vector<std::string> texts;
  for (const auto& part : composed->parts) texts.push_back(part.text);
  for (auto _ : state) {
    // One separator sits between each pair of texts: five texts of 10 bytes each need 4 + 50 = 54
    // bytes.
    std::size_t size = texts.size() - 1;
    for (const auto& text : texts) size += text.size();
    std::string joined;
    joined.reserve(size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i != 0) joined += ' ';
      joined += texts[i];
    }
    benchmark::DoNotOptimize(joined);
  }
}

// What the result itself costs: copying an already composed ComposeResult (prompt, five parts of
// three texts, query), with no parsing, range tests or lookups.
void BM_ResultCopyOnly(benchmark::State& state) {
  const auto composed = compose_from_query(large_catalog(), kQuery);
  if (!composed) {
    state.SkipWithError("the benchmark query does not compose");
    return;
  }
  for (auto _ : state) {
    ComposeResult copy = *composed;
    benchmark::DoNotOptimize(copy);
  }
}

// Composes the whole query on every iteration; if it fails, the benchmark is marked skipped and
// the loop ends at once.
void typed_compose(benchmark::State& state, const PromptCatalog& catalog) {
  for (auto _ : state) {
    auto composed = compose_from_query(catalog, kQuery);
    if (!composed) {
      state.SkipWithError("the benchmark query does not compose");
      return;
    }
    benchmark::DoNotOptimize(composed);
  }
}

void BM_TypedComposeSmall(benchmark::State& state) { typed_compose(state, small_catalog()); }
void BM_TypedComposeLarge(benchmark::State& state) { typed_compose(state, large_catalog()); }

// Times `compose_random` against the large catalog only; any failure skips the benchmark.
void BM_RandomComposeLarge(benchmark::State& state) {
  for (auto _ : state) {
    auto composed = compose_random(large_catalog());
    if (!composed) {
      state.SkipWithError("random composition failed");
      return;
    }
    benchmark::DoNotOptimize(composed);
  }
}

BENCHMARK(BM_JoinFloor);
BENCHMARK(BM_ResultCopyOnly);
BENCHMARK(BM_TypedComposeSmall);
BENCHMARK(BM_TypedComposeLarge);
BENCHMARK(BM_RandomComposeLarge);

// Prints as usual and keeps each benchmark's nanoseconds per iteration for the summary line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text, so the summary lines that follow carry no colour codes.
  SummaryReporter() : ConsoleReporter(OO_None) {}

  // Keeps only plain iteration runs that had no error, dropping aggregate rows, and converts the
  // adjusted per-iteration real time into nanoseconds. For example, 2.5 in microseconds becomes
  // 2500. The runs are then printed as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime() * to_nanoseconds(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A name that never reported, because it was filtered out or failed, reads as 0.0.
  double nanoseconds(const std::string& name) const {
    const auto found = nanoseconds_.find(name);
    return found == nanoseconds_.end() ? 0.0 : found->second;
  }

 private:
  static double to_nanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    // Any unit outside the four listed is treated as nanoseconds.
    return 1.0;
  }

  std::map<std::string, double> nanoseconds_;
};

// Formats into a 64-byte buffer, so longer text is cut short; that length covers the values
// printed here.
std::string fixed(double value, int decimals) {
  std::vector<char> buffer(64);
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Build both catalogs before timing anything.
  (void)large_catalog();
  (void)small_catalog();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The names must match the function names given to `BENCHMARK`; a missing one yields 0.
  const double floor = reporter.nanoseconds("BM_JoinFloor");
  const double small = reporter.nanoseconds("BM_TypedComposeSmall");
  const double large = reporter.nanoseconds("BM_TypedComposeLarge");
  const double random = reporter.nanoseconds("BM_RandomComposeLarge");
  const double copy = reporter.nanoseconds("BM_ResultCopyOnly");
  std::printf("floor_ns=%s (joining the five texts of the typed query) result_copy_ns=%s (copying one result)\n",
              fixed(floor, 1).c_str(), fixed(copy, 1).c_str());
  // The ratio is the large-catalog compose time over the join floor, and it prints as 0 when the
  // floor is missing.
  std::printf("compose ratio=%s small_ns=%s large_ns=%s random_ns=%s\n",
              fixed(floor > 0 ? large / floor : 0.0, 2).c_str(), fixed(small, 1).c_str(), fixed(large, 1).c_str(),
              fixed(random, 1).c_str());
  return 0;
}
