// The workbook reader over the parts of a package: the input lists named parts (see
// split_parts), which are packed into a valid zip archive, so every change lands in the package
// relationships, the workbook, shared strings, styles and sheets rather than in the container.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/workbook_reader.hpp"
#include "support/catalog_check.hpp"
#include "support/memory_file.hpp"
#include "support/stored_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quorvane::fuzz::MemoryFile file;
  const auto parts = quorvane::fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data), size));
  file.write(quorvane::fuzz::stored_zip(parts));
  quorvane::fuzz::check_load_result(quorvane::load_catalog(file.path()));
  return 0;
}
