#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

class JsonReader;

// Which workbook the user imported and when (whole seconds since the Unix epoch; 0 = unknown).
struct ArchiveMeta {
  std::string originalName;
  std::uint64_t importedAt = 0;
  bool operator==(const ArchiveMeta&) const = default;
};

// The value form: {"importedAt":…,"originalName":…} (keys in ascending byte order).
nlohmann::json archive_meta_to_value(const ArchiveMeta& meta);
// The exact text of "archive_meta.json": four lines, two-space indent, no final line break.
std::string archive_meta_file_text(const ArchiveMeta& meta);

// Strict decoders; the failure text is for developers only (no caller shows it).
std::expected<ArchiveMeta, std::string> parse_archive_meta_text(std::string_view bytes);
// Decodes one record (object or array form) and leaves `reader` behind its closing bracket.
std::expected<ArchiveMeta, std::string> archive_meta_from_json(JsonReader& reader);
std::expected<ArchiveMeta, std::string> archive_meta_from_value(const nlohmann::json& object);
std::expected<ArchiveMeta, std::string> archive_meta_from_array_value(const nlohmann::json& array);
// What the decoders expected, as named in their failure texts.
std::string_view archive_meta_expecting();

}  // namespace quorvane
