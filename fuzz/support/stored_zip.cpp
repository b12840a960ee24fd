/*
 * Builds in-memory zip archives whose parts are stored uncompressed, and splits fuzzer text into
 * named parts. `stored_zip` writes each part's local header, name and content, noting its offset
 * and CRC. It then writes one central directory record per part pointing back at those offsets,
 * and finally the end record with the count, directory size and start. `split_parts` returns views
 * into its input, which must outlive the parts.
 */
#include "support/stored_zip.hpp"

#include <algorithm>

#include <zlib.h>

namespace quorvane::fuzz {

namespace {

constexpr std::string_view kPartMark = "--- ";

// Little-endian, low byte first: 0x1234 becomes 0x34, 0x12. Bits above 16 are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low 16 bits go first, keeping the whole value little-endian.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The fields a local header and a central directory record share, from "version needed" on.
void put_common_fields(std::vector<std::uint8_t>& out, const ZipPart& part, std::uint32_t crc) {
  put16(out, 20);      // version needed: 2.0
  put16(out, 0);       // flags
  put16(out, 0);       // method: stored
  put16(out, 0);       // time
  put16(out, 0x21);    // date: 1980-01-01
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(part.content.size()));
  put32(out, static_cast<std::uint32_t>(part.content.size()));
  // split_parts caps names at 0xFFFF bytes, so the length fits here.
  put16(out, static_cast<std::uint32_t>(part.name.size()));
  put16(out, 0);       // extra field length
}

}  // namespace

std::vector<std::uint8_t> stored_zip(const std::vector<ZipPart>& parts) {
  // The reserve uses the sizes written below: 22 for the end record, 30 (signature plus 26 shared
  // bytes) per local header, 46 per directory record, and the name twice and content once per
  // part.
  std::size_t total = 22;
  for (const auto& part : parts) total += 30 + 46 + 2 * part.name.size() + part.content.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> crcs;
  for (const auto& part : parts) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(part.content.data()), static_cast<uInt>(part.content.size())));
    // The offset is taken before the header, so the directory record points at the header's first
    // byte.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    crcs.push_back(crc);
    put32(out, 0x04034b50);
    put_common_fields(out, part, crc);
    put_bytes(out, part.name);
    put_bytes(out, part.content);
  }
  // The directory begins right after the last part's content.
  const auto directory_start = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    put32(out, 0x02014b50);
    put16(out, 20);  // made by: 2.0
    put_common_fields(out, parts[i], crcs[i]);
    put16(out, 0);   // comment length
    put16(out, 0);   // disk
    put16(out, 0);   // internal attributes
    put32(out, 0);   // external attributes
    put32(out, offsets[i]);
    put_bytes(out, parts[i].name);
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_start;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk and entries in total are equal, since there is one disk.
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, directory_size);
  put32(out, directory_start);
  put16(out, 0);  // comment length
  return out;
}

std::vector<ZipPart> split_parts(std::string_view text) {
  const std::string separator = "\n" + std::string(kPartMark);
  std::vector<ZipPart> parts;
  // A mark counts only at the start of the text or right after a line break; the increment steps
  // past that break to the mark.
  std::size_t mark = text.starts_with(kPartMark) ? 0 : text.find(separator);
  if (mark != 0 && mark != std::string_view::npos) ++mark;
  while (mark != std::string_view::npos) {
    const std::size_t name_start = mark + kPartMark.size();
    const std::size_t name_end = std::min(text.find('\n', name_start), text.size());
    const std::size_t content_start = std::min(name_end + 1, text.size());
    // The line break that ends the name may be the one before the next mark: then it is empty.
    const std::size_t next = text.find(separator, name_end);
    // For "--- a\n--- b", name_end is 5, content_start is 6 and next is 5, so max gives an empty
    // content of part a.
    const std::size_t content_end = std::max(content_start, std::min(next, text.size()));
    // Names are cut to 0xFFFF bytes to fit the 16-bit length field.
    parts.push_back({text.substr(name_start, std::min<std::size_t>(name_end - name_start, 0xFFFF)),
                     text.substr(content_start, content_end - content_start)});
    // Steps past the line break so `mark` sits on the next "--- ".
    mark = next == std::string_view::npos ? next : next + 1;
  }
  return parts;
}

}  // namespace quorvane::fuzz
