#pragma once
// One load of a workbook in a fresh process (the benchmark run again as `<self> --load FILE`),
// which reports its own load time and the peak resident size of its whole address space (VmHWM),
// so that no load inherits another's memory.
#include <filesystem>
#include <optional>
#include <string>

namespace bench {

// Child side: one load, then "<seconds> <peak KiB> <outcome>" on standard output.
int load_once(const char* path);

struct LoadMeasure {
  double seconds = 0;
  double peak_mib = 0;
  std::string outcome;     // "loaded N subjects" or "refused: <message>"
  bool completed = true;   // false when the child was stopped or failed to report
};

// `runs` loads of `file` in as many children: the least time (the run least disturbed by the rest
// of the machine) and the largest peak. Nothing when a child could not be started or read.
std::optional<LoadMeasure> measure_load(const std::string& self, const std::filesystem::path& file, int runs);

}  // namespace bench
