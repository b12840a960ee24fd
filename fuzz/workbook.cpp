// The workbook reader over arbitrary file bytes: the zip container, its limits and everything
// behind it. Most changes to a compressed part break its checksum; workbook_parts reaches the XML
// readers directly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "catalog/workbook_reader.hpp"
#include "support/catalog_check.hpp"
#include "support/memory_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quorvane::fuzz::MemoryFile file;
  file.write(std::span(data, size));
  quorvane::fuzz::check_load_result(quorvane::load_catalog(file.path()));
  return 0;
}
