#pragma once

#include <chrono>
#include <filesystem>

namespace quorvane {

// Mends, once at start and before anything in the data directory is read, what an earlier run
// may have left there:
// - a "settings.json" the settings store would refuse to open (not valid JSON, not a JSON object)
//   is renamed to "settings.json.corrupt-{UTC time of `now`}" (with "-2", "-3"… when that name is
//   taken; nothing is overwritten or deleted), so the store starts empty instead of refusing every
//   later save; a file that cannot be read is left as it is;
// - temporary files that interrupted atomic writes of the program's own files (settings.json,
//   archive_meta.json, prompt_archive.xlsx) left are removed; such a file for any other name stays.
// Each repair, and each repair that fails, is reported as a warning. Whatever cannot be mended
// stays as it was; the step itself never fails.
void repair_data_dir(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point now);

}  // namespace quorvane
