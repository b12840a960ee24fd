#include "shell/updater/tar_gz.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

namespace quorvane::updater {
namespace {

constexpr std::size_t block = 512;

AppError package_error(std::string message) { return AppError::invalid("update_package", std::move(message)); }

std::string_view field(std::span<const std::uint8_t> header, std::size_t offset, std::size_t length) {
  auto text = reinterpret_cast<const char*>(header.data() + offset);
  return std::string_view(text, strnlen(text, length));
}

std::optional<std::uint64_t> numeric_field(std::span<const std::uint8_t> header, std::size_t offset, std::size_t length) {
  if (header[offset] & 0x80) {  // base-256, used for sizes of 8 GiB and more
    std::uint64_t value = header[offset] & 0x7F;
    for (std::size_t i = 1; i < length; ++i) {
      if (value > (UINT64_MAX >> 8)) return std::nullopt;
      value = (value << 8) | header[offset + i];
    }
    return value;
  }
  auto text = field(header, offset, length);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool checksum_matches(std::span<const std::uint8_t> header) {
  auto stored = numeric_field(header, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < block; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return sum == *stored;
}

bool all_zero(std::span<const std::uint8_t> header) {
  return std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; });
}

// The "path" record of a pax extended header, if it has one.
std::optional<std::string> pax_path(std::span<const std::uint8_t> data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::optional<std::string> path;
  while (!text.empty()) {
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec != std::errc{} || length == 0 || length > text.size()) return path;
    std::string_view record = text.substr(0, length);
    text.remove_prefix(length);
    auto space = record.find(' ');
    auto equals = record.find('=');
    if (space == std::string_view::npos || equals == std::string_view::npos || equals < space || record.back() != '\n') continue;
    if (record.substr(space + 1, equals - space - 1) == "path") {
      path = std::string(record.substr(equals + 1, record.size() - equals - 2));
    }
  }
  return path;
}

std::string_view last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> compressed, std::size_t max_bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(package_error("update package: gzip decoder failed to start"));
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);

  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(64 * 1024);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
  std::size_t fed = stream.avail_in;
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    int status = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = chunk.size() - stream.avail_out;
    if (out.size() + produced > max_bytes) {
      return std::unexpected(package_error("update package unpacks to more than " + std::to_string(max_bytes) + " bytes"));
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    if (status == Z_STREAM_END) return out;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      if (fed < compressed.size()) {
        auto more = std::min<std::size_t>(compressed.size() - fed, UINT32_MAX);
        stream.next_in = const_cast<Bytef*>(compressed.data() + fed);
        stream.avail_in = static_cast<uInt>(more);
        fed += more;
        continue;
      }
      return std::unexpected(package_error("update package is cut off (gzip stream ends early)"));
    }
    if (status != Z_OK) {
      std::string reason = stream.msg ? stream.msg : "unknown error";
      return std::unexpected(package_error("update package is not a valid gzip stream: " + reason));
    }
  }
}

Result<std::vector<TarFile>> tar_regular_files(std::span<const std::uint8_t> archive) {
  std::vector<TarFile> files;
  std::optional<std::string> long_name;
  std::size_t at = 0;
  for (;;) {
    if (at == archive.size()) return files;
    if (at + block > archive.size()) return std::unexpected(package_error("update package's tar archive is cut off"));
    auto header = archive.subspan(at, block);
    if (all_zero(header)) return files;
    if (!checksum_matches(header)) return std::unexpected(package_error("update package is not a valid tar archive"));
    auto size = numeric_field(header, 124, 12);
    if (!size) return std::unexpected(package_error("update package is not a valid tar archive"));
    std::size_t data_at = at + block;
    if (*size > archive.size() - data_at) return std::unexpected(package_error("update package's tar archive is cut off"));
    auto data = archive.subspan(data_at, static_cast<std::size_t>(*size));
    at = data_at + (static_cast<std::size_t>(*size) + block - 1) / block * block;

    char type = static_cast<char>(header[156]);
    std::string name;
    if (field(header, 257, 5) == "ustar" && !field(header, 345, 155).empty()) {
      name = std::string(field(header, 345, 155)) + "/" + std::string(field(header, 0, 100));
    } else {
      name = std::string(field(header, 0, 100));
    }
    switch (type) {
      case 'L':  // GNU long name of the next entry
        long_name = std::string(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
        continue;
      case 'x':  // pax extended header of the next entry
        if (auto path = pax_path(data)) long_name = *path;
        continue;
      case '0':
      case '\0':
      case '7':
        files.push_back(TarFile{long_name.value_or(name), data});
        break;
      default:  // directories, links, devices, global headers: nothing to install
        break;
    }
    long_name.reset();
  }
}

Result<TarFile> pick_executable(const std::vector<TarFile>& files, std::string_view executable_name) {
  const TarFile* match = nullptr;
  for (const auto& file : files) {
    if (last_component(file.path) == executable_name) {
      if (match) return std::unexpected(package_error("update package holds more than one " + std::string(executable_name)));
      match = &file;
    }
  }
  if (match) return *match;
  if (files.size() == 1) return files.front();
  return std::unexpected(package_error("update package holds no " + std::string(executable_name)));
}

}  // namespace quorvane::updater
