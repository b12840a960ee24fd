// The strict decoder of "archive_meta.json" over arbitrary bytes. What it accepts must be JSON
// (a value-tree parser agrees on the record it holds) and must survive the file form and the
// value form unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalog/archive_meta.hpp"
#include "support/fuzz_check.hpp"

namespace {

using quorvane::fuzz::require;

// The record as a value-tree parser reads the same text. A number beyond the range of a double
// in a field the record ignores is valid JSON that this parser declines, so that case is
// not compared.
void compare_with_value_tree(std::string_view text, const quorvane::ArchiveMeta& meta) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    return;
  } catch (const nlohmann::json::exception&) {
    require(false, "the strict decoder accepted text that is not JSON");
  }
  const auto decoded = value.is_array() ? quorvane::archive_meta_from_array_value(value)
                                        : quorvane::archive_meta_from_value(value);
  require(decoded && *decoded == meta, "both decoders read the same record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto meta = quorvane::parse_archive_meta_text(text);
  if (!meta) {
    require(!meta.error().empty(), "a refusal says why");
    return 0;
  }
  const auto from_file = quorvane::parse_archive_meta_text(quorvane::archive_meta_file_text(*meta));
  require(from_file && *from_file == *meta, "the file text reads back as the same record");
  const auto from_value = quorvane::archive_meta_from_value(quorvane::archive_meta_to_value(*meta));
  require(from_value && *from_value == *meta, "the value form reads back as the same record");
  compare_with_value_tree(text, *meta);
  return 0;
}
