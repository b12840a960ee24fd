#pragma once
// Writes zip archives byte by byte, for the shapes no archive writer produces: parts in any
// compression method, directories naming far more entries than the archive holds parts, zip64
// end records on small archives, end records hidden in the archive comment.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::testing {

// One part as it lies in the archive.
struct ZipPart {
  std::string name;
  std::string data;  // the bytes stored, compressed by `method`
  std::uint16_t method = 0;
  std::uint32_t crc = 0;  // of the inflated bytes
  std::uint64_t inflated_bytes = 0;
};

ZipPart stored_part(std::string name, std::string_view text);
ZipPart deflated_part(std::string name, std::string_view text);
ZipPart bzip2_part(std::string name, std::string_view text);
// `text`'s bytes stored as they are, but labelled with another method: readers that know the
// method cannot decode them, readers that do not must not try.
ZipPart labelled_part(std::string name, std::string_view text, std::uint16_t method);

struct ZipDirectory {
  // Directory entries beyond the parts', each pointing at the first part's data.
  std::vector<std::string> more_names = {};
  // Ends the directory with a zip64 end record and its locator, the plain end record's fields all
  // saying "see the zip64 record".
  bool zip64 = false;
  // The entry count the end record(s) state, in place of the true one.
  std::optional<std::uint64_t> declared_entries = std::nullopt;
  std::string comment = {};  // the archive comment, up to 65,535 bytes
};

// The archive's bytes: the parts' local headers and data, then the directory and its end.
std::string zip_bytes(const std::vector<ZipPart>& parts, const ZipDirectory& directory = {});
void write_zip(const std::filesystem::path& path, const std::vector<ZipPart>& parts,
               const ZipDirectory& directory = {});

// The records that end a directory, for building decoys: a plain end record (with the length of
// the comment that follows it), and a zip64 end record with the locator that points at it from
// `record_offset`, where the zip64 record is to lie in the file.
std::string end_record(std::uint64_t entries, std::uint64_t directory_bytes, std::uint64_t directory_offset,
                       std::uint16_t comment_bytes = 0);
std::string zip64_end_record(std::uint64_t entries, std::uint64_t directory_bytes, std::uint64_t directory_offset);
std::string zip64_locator(std::uint64_t record_offset);

// Every part of an archive, inflated, in directory order (read with libzip).
std::vector<std::pair<std::string, std::string>> read_parts(const std::filesystem::path& archive);

}  // namespace quorvane::testing
