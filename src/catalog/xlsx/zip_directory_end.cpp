#include "catalog/xlsx/zip_directory_end.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace quorvane::xlsx {

namespace {

constexpr std::uint32_t kEndMagic = 0x06054b50;
constexpr std::uint32_t kZip64LocatorMagic = 0x07064b50;
constexpr std::uint32_t kZip64EndMagic = 0x06064b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;
// What libzip searches for the end record: the longest comment, the record, and a zip64 locator
// just before it.
constexpr std::size_t kTailBytes = 0xFFFF + kEndBytes + kZip64LocatorBytes;
// A directory entry's fixed fields, before its name.
constexpr std::uint64_t kEntryBytes = 46;
// A plain end record counts entries in 16 bits; past its count libzip reads on, 65,536 entries at
// a time, for as long as the directory has room (some zip writers let the count wrap rather than
// write zip64 records).
constexpr std::uint64_t kCountWrap = 0x10000;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::expected<std::string, std::string> read_at(int fd, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return std::unexpected("cannot read the end of the archive: " + std::generic_category().message(errno));
    }
    if (got == 0) return std::unexpected(std::string("the archive changed while it was read"));
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

// What one end record says of the directory libzip would read from it.
struct Claim {
  std::uint64_t entries = 0;          // the largest count the record states
  std::uint64_t counted = 0;          // the count libzip goes by
  std::uint64_t directory_bytes = 0;  // a plain record's directory size
  bool zip64 = false;
};

// The tail of the file and where it starts.
struct Tail {
  std::string bytes;
  std::uint64_t offset = 0;
};

// A zip64 end record, when a locator lies just before the end record at `at` and points at one.
std::expected<std::optional<Claim>, std::string> zip64_claim(int fd, std::uint64_t file_bytes, const Tail& tail,
                                                             std::size_t at) {
  if (at < kZip64LocatorBytes) return std::nullopt;
  const std::size_t locator = at - kZip64LocatorBytes;
  if (little_endian(tail.bytes, locator, 4) != kZip64LocatorMagic) return std::nullopt;
  const std::uint64_t record_at = little_endian(tail.bytes, locator + 8, 8);
  if (file_bytes < kZip64EndBytes || record_at > file_bytes - kZip64EndBytes) return std::nullopt;
  std::string record;
  if (record_at >= tail.offset) {
    record = tail.bytes.substr(static_cast<std::size_t>(record_at - tail.offset), kZip64EndBytes);
  } else {
    auto read = read_at(fd, record_at, kZip64EndBytes);
    if (!read) return std::unexpected(read.error());
    record = std::move(*read);
  }
  if (little_endian(record, 0, 4) != kZip64EndMagic) return std::nullopt;
  const std::uint64_t on_this_disk = little_endian(record, 24, 8);
  const std::uint64_t in_all = little_endian(record, 32, 8);
  return Claim{.entries = std::max(on_this_disk, in_all), .counted = in_all, .zip64 = true};
}

// The plain end record at `at`, unless libzip refuses it before reading a single entry: a
// directory on another disk, or one that would overlap the record.
std::optional<Claim> plain_claim(const Tail& tail, std::size_t at) {
  const std::string_view record = std::string_view(tail.bytes).substr(at, kEndBytes);
  if (little_endian(record, 4, 2) != 0 || little_endian(record, 6, 2) != 0) return std::nullopt;
  const std::uint64_t on_this_disk = little_endian(record, 8, 2);
  const std::uint64_t in_all = little_endian(record, 10, 2);
  const std::uint64_t directory_bytes = little_endian(record, 12, 4);
  const std::uint64_t directory_at = little_endian(record, 16, 4);
  if (directory_at + directory_bytes > tail.offset + at) return std::nullopt;
  return Claim{.entries = std::max(on_this_disk, in_all), .counted = in_all, .directory_bytes = directory_bytes};
}

std::expected<void, std::string> judge(const Claim& claim, std::uint64_t max_entries) {
  if (claim.entries > max_entries) {
    return std::unexpected("too many entries in the archive (its " + std::string(claim.zip64 ? "zip64 " : "") +
                           "end record declares " + std::to_string(claim.entries) + ")");
  }
  if (!claim.zip64 && claim.directory_bytes / kEntryBytes >= claim.counted + kCountWrap) {
    return std::unexpected("too many entries in the archive (its end record declares " +
                           std::to_string(claim.counted) + " in a directory of " +
                           std::to_string(claim.directory_bytes) + " bytes, room for 65536 more)");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_directory_end(int fd, std::uint64_t file_bytes, std::uint64_t max_entries) {
  Tail tail;
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes, kTailBytes));
  tail.offset = file_bytes - length;
  auto bytes = read_at(fd, tail.offset, length);
  if (!bytes) return std::unexpected(bytes.error());
  tail.bytes = std::move(*bytes);

  bool found = false;
  for (std::size_t end = tail.bytes.size(); end >= kEndBytes; --end) {
    const std::size_t at = end - kEndBytes;
    if (little_endian(tail.bytes, at, 4) != kEndMagic) continue;
    auto zip64 = zip64_claim(fd, file_bytes, tail, at);
    if (!zip64) return std::unexpected(zip64.error());
    // A locator that leads to no zip64 record makes libzip give up on both; the plain one is judged
    // all the same.
    const std::optional<Claim> claim = *zip64 ? *zip64 : plain_claim(tail, at);
    if (!claim) continue;
    if (found) {
      return std::unexpected(std::string("several records end the archive's directory (libzip would read each one's)"));
    }
    found = true;
    if (auto judged = judge(*claim, max_entries); !judged) return judged;
  }
  return {};
}

}  // namespace quorvane::xlsx
