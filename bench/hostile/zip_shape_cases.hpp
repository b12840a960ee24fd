#pragma once
// Hostile-workbook cases in the zip layer: a part compressed with another method than a
// workbook's, and directories whose names all share one libzip hash.
#include <filesystem>

namespace hostile {

void bzip2_sheet(const std::filesystem::path& path);
void colliding_names(const std::filesystem::path& path);
void colliding_names_zip64(const std::filesystem::path& path);
void wrapped_entry_count(const std::filesystem::path& path);

}  // namespace hostile
