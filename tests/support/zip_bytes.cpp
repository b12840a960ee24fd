/*
 * Builds zip archives byte by byte for tests. The *_part functions turn a text into a ZipPart
 * holding the stored bytes, the method, the CRC and the inflated size. zip_bytes lays out each
 * part's local header and data, then one directory entry per part plus any extra names, then the
 * end records; write_zip saves those bytes to a file. The end-record builders are public so tests
 * can place decoys of their own, and read_parts reads an archive back through libzip. The put
 * helpers write every multi-byte field lowest byte first.
 */
#include "zip_bytes.hpp"

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace quorvane::testing {

namespace {

constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint32_t kCdirEntriesMax = 0xFFFF;
constexpr std::uint32_t kFieldMax = 0xFFFFFFFF;

// Appends the value's low bytes lowest first: put16 of 0x1234 appends 0x34, then 0x12. Higher bits
// are dropped.
void put16(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t crc_of(std::string_view text) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// The fields a local header and a directory entry share, from "version needed" to the name's length.
void put_common(std::string& out, const ZipPart& part, std::string_view name) {
  // These fields take 24 bytes, so a local header is 30 bytes plus the name, and a directory entry
  // is 46 bytes plus the name. The compressed size is data's length, and inflated_bytes is written
  // as given.
  put16(out, 20);
  put16(out, kUtf8Names);
  put16(out, part.method);
  put16(out, 0);  // time
  put16(out, kDosDate);
  put32(out, part.crc);
  put32(out, part.data.size());
  put32(out, part.inflated_bytes);
  put16(out, name.size());
}

// offset is where the matching local header starts. All other fields come from part, so giving
// another name describes the same data under that name.
void put_directory_entry(std::string& out, const ZipPart& part, std::string_view name, std::uint64_t offset) {
  put32(out, 0x02014b50);
  put16(out, (3 << 8) | 20);  // made on a Unix system
  put_common(out, part, name);
  put16(out, 0);  // extra field
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, 0100644u << 16);
  put32(out, offset);
  out += name;
}

struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

ZipPart stored_part(std::string name, std::string_view text) {
  return {std::move(name), std::string(text), 0, crc_of(text), text.size()};
}

ZipPart deflated_part(std::string name, std::string_view text) {
  z_stream stream{};
  // Raw deflate (no zlib header), at zlib's default level, as spreadsheet programs write.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound leaves room for the whole output, so one deflate call with Z_FINISH must end the
  // stream. Any result other than Z_STREAM_END throws, after deflateEnd has freed zlib's state.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return {std::move(name), std::move(out), 8, crc_of(text), text.size()};
}

ZipPart bzip2_part(std::string name, std::string_view text) {
  // bzip2 never grows data by more than 1 % and 600 bytes.
  auto length = static_cast<unsigned int>(text.size() + text.size() / 100 + 600);
  std::string out(length, '\0');
  // Block size 9, no verbosity, default work factor. On success, length is rewritten to the
  // compressed size.
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()),
                               static_cast<unsigned int>(text.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  }
  out.resize(length);
  return {std::move(name), std::move(out), 12, crc_of(text), text.size()};
}

ZipPart labelled_part(std::string name, std::string_view text, std::uint16_t method) {
  // The CRC and sizes describe text itself; only the method field differs from a stored part.
  ZipPart part = stored_part(std::move(name), text);
  part.method = method;
  return part;
}

// The record is 22 bytes, and the comment follows it. entries fills both count fields, each cut to
// 16 bits.
std::string end_record(std::uint64_t entries, std::uint64_t directory_bytes, std::uint64_t directory_offset,
                       std::uint16_t comment_bytes) {
  std::string out;
  put32(out, 0x06054b50);
  put16(out, 0);  // this disk
  put16(out, 0);  // the disk the directory starts on
  put16(out, entries);
  put16(out, entries);
  put32(out, directory_bytes);
  put32(out, directory_offset);
  put16(out, comment_bytes);
  return out;
}

// The record is 56 bytes in all: the signature, the size field, two versions, two disk numbers and
// four 64-bit fields.
std::string zip64_end_record(std::uint64_t entries, std::uint64_t directory_bytes, std::uint64_t directory_offset) {
  std::string out;
  put32(out, 0x06064b50);
  put64(out, 44);  // the record's size after this field
  put16(out, (3 << 8) | 45);
  put16(out, 45);
  put32(out, 0);
  put32(out, 0);
  put64(out, entries);
  put64(out, entries);
  put64(out, directory_bytes);
  put64(out, directory_offset);
  return out;
}

std::string zip64_locator(std::uint64_t record_offset) {
  std::string out;
  put32(out, 0x07064b50);
  put32(out, 0);  // the disk holding the zip64 end record
  put64(out, record_offset);
  put32(out, 1);  // disks in all
  return out;
}

std::string zip_bytes(const std::vector<ZipPart>& parts, const ZipDirectory& directory) {
  // An archive with no parts is refused, because extra directory names point at the first part.
  if (parts.empty()) throw std::invalid_argument("an archive of no parts");
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const auto& part : parts) {
    // Each local header's start is kept for its directory entry. A part named "a" with 3 data
    // bytes takes 30+1+3 = 34 bytes, so the next part starts at 34.
    offsets.push_back(out.size());
    put32(out, 0x04034b50);
    put_common(out, part, part.name);
    put16(out, 0);  // extra field
    out += part.name;
    out += part.data;
  }
  const std::uint64_t directory_offset = out.size();
  for (std::size_t i = 0; i < parts.size(); ++i) put_directory_entry(out, parts[i], parts[i].name, offsets[i]);
  // Each extra name reuses the first part's fields and offset, so it adds a directory entry but no
  // data.
  for (const auto& name : directory.more_names) put_directory_entry(out, parts.front(), name, offsets.front());
  const std::uint64_t directory_bytes = out.size() - directory_offset;
  // declared_entries changes only the counts in the end records; the directory still holds every
  // real entry.
  const std::uint64_t entries = directory.declared_entries.value_or(parts.size() + directory.more_names.size());
  if (directory.comment.size() > 0xFFFF) throw std::invalid_argument("a comment longer than 65,535 bytes");
  const auto comment_bytes = static_cast<std::uint16_t>(directory.comment.size());
  if (directory.zip64) {
    // The zip64 record starts where the directory ends. The plain end record's count, size and
    // offset are set to their field maximums so that readers turn to the zip64 record.
    const std::uint64_t record_offset = out.size();
    out += zip64_end_record(entries, directory_bytes, directory_offset);
    out += zip64_locator(record_offset);
    out += end_record(kCdirEntriesMax, kFieldMax, kFieldMax, comment_bytes);
  } else {
    // One part "a" of 3 bytes gives a directory offset of 34 and 47 directory bytes, so the
    // 22-byte end record ends the file at 103 bytes, before any comment.
    if (entries > kCdirEntriesMax || directory_offset + directory_bytes > kFieldMax) {
      throw std::invalid_argument("an archive this large needs zip64 records");
    }
    out += end_record(entries, directory_bytes, directory_offset, comment_bytes);
  }
  return out + directory.comment;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipPart>& parts, const ZipDirectory& directory) {
  const std::string bytes = zip_bytes(parts, directory);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // A failed open makes the write fail too, so that case also throws.
  if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::vector<std::pair<std::string, std::string>> read_parts(const std::filesystem::path& archive_path) {
  int code = 0;
  // Discard closes the archive on every exit without writing to it.
  std::unique_ptr<zip_t, Discard> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &code));
  if (!archive) throw std::runtime_error("cannot open " + archive_path.string());
  std::vector<std::pair<std::string, std::string>> parts;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_stat_index(archive.get(), at, 0, &stat) != 0) throw std::runtime_error("cannot stat a part");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive.get(), at, 0), zip_fclose);
    if (!file) throw std::runtime_error(std::string("cannot open ") + stat.name);
    // stat.size is the inflated size. Any read that returns fewer bytes, or libzip's -1 error,
    // throws.
    std::string text(stat.size, '\0');
    if (zip_fread(file.get(), text.data(), text.size()) != static_cast<zip_int64_t>(text.size())) {
      throw std::runtime_error(std::string("cannot read ") + stat.name);
    }
    parts.emplace_back(stat.name, std::move(text));
  }
  return parts;
}

}  // namespace quorvane::testing
