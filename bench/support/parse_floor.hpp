#pragma once
// The floor of reading a workbook: inflating its shared strings and its first five sheets (where
// the spreadsheet writer puts a prompt archive's) and tokenising them with expat with empty
// handlers. Whatever the reader does beyond this is its own cost.
#include <filesystem>

namespace bench {

// Throws std::runtime_error when the file cannot be read.
void inflate_and_tokenise(const std::filesystem::path& path);

}  // namespace bench
