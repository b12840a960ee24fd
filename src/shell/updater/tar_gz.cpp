#include "shell/updater/tar_gz.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace quorvane::updater {
namespace {

AppError package_error(std::string message) { return AppError::invalid("update_package", std::move(message)); }

// The unpacked bytes of the package's gzip stream, a chunk at a time. zlib checks the stream's
// CRC-32 and length, which the tar library's own gzip reader leaves unchecked, so the gzip layer
// stays here and the tar library reads what it unpacks.
class GzipStream {
 public:
  GzipStream(std::span<const std::uint8_t> compressed, std::uint64_t max_bytes)
      : compressed_(compressed), max_bytes_(max_bytes) {}
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  ~GzipStream() {
    if (started_) inflateEnd(&stream_);
  }

  // The next chunk, valid until the next call; empty once the stream has ended. An error stays.
  Result<std::span<const std::uint8_t>> next() {
    if (error_) return std::unexpected(*error_);
    if (ended_) return std::span<const std::uint8_t>{};
    if (!started_) {
      if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) return fail("update package: gzip decoder failed to start");
      started_ = true;
      feed();
    }
    for (;;) {
      stream_.next_out = chunk_.data();
      stream_.avail_out = static_cast<uInt>(chunk_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = chunk_.size() - stream_.avail_out;
      if (produced > max_bytes_ - unpacked_) {
        return fail("update package unpacks to more than " + std::to_string(max_bytes_) + " bytes");
      }
      unpacked_ += produced;
      if (status == Z_STREAM_END) {
        ended_ = true;
        return std::span<const std::uint8_t>(chunk_.data(), produced);
      }
      if (status == Z_BUF_ERROR && stream_.avail_in == 0) {
        if (fed_ == compressed_.size()) return fail("update package is cut off (gzip stream ends early)");
        feed();
      } else if (status != Z_OK) {
        return fail("update package is not a valid gzip stream: " + std::string(stream_.msg ? stream_.msg : "unknown error"));
      }
      if (produced > 0) return std::span<const std::uint8_t>(chunk_.data(), produced);
    }
  }

  // Unpacks the rest, so that the stream's end and its checks are reached whatever the tar
  // archive holds after its last entry.
  Result<void> finish() {
    while (!ended_) {
      if (auto chunk = next(); !chunk) return std::unexpected(chunk.error());
    }
    return {};
  }

  std::uint64_t unpacked() const { return unpacked_; }

 private:
  std::unexpected<AppError> fail(std::string message) {
    error_ = package_error(std::move(message));
    return std::unexpected(*error_);
  }

  void feed() {
    const auto more = std::min<std::size_t>(compressed_.size() - fed_, UINT_MAX);
    stream_.next_in = const_cast<Bytef*>(compressed_.data() + fed_);
    stream_.avail_in = static_cast<uInt>(more);
    fed_ += more;
  }

  std::span<const std::uint8_t> compressed_;
  const std::uint64_t max_bytes_;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  std::size_t fed_ = 0;
  std::uint64_t unpacked_ = 0;
  std::optional<AppError> error_;
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(64 * 1024);
};

// What the tar library reads from: the gzip stream, and whether it asked for more than there was.
struct TarSource {
  GzipStream& gzip;
  bool reached_end = false;
};

la_ssize_t read_unpacked(struct archive*, void* client, const void** buffer) {
  auto& source = *static_cast<TarSource*>(client);
  auto chunk = source.gzip.next();
  if (!chunk) return ARCHIVE_FATAL;  // the stream keeps its error for the caller
  if (chunk->empty()) source.reached_end = true;
  *buffer = chunk->data();
  return static_cast<la_ssize_t>(chunk->size());
}

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

std::string_view last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string entry_path(struct archive_entry* entry) {
  if (const char* path = archive_entry_pathname(entry)) return path;
  if (const char* path = archive_entry_pathname_utf8(entry)) return path;
  return {};
}

// Only plain files can be the executable: hard links, symbolic links, directories, devices, pipes
// and sparse files are passed over.
bool is_plain_file(struct archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_sparse_count(entry) == 0;
}

// The data of the current entry; nothing when the archive breaks off or is damaged inside it.
std::optional<std::vector<std::uint8_t>> entry_contents(struct archive* reader) {
  std::vector<std::uint8_t> contents;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return contents;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    contents.insert(contents.end(), bytes, bytes + size);
  }
}

// The executable as the plain files decide it: the one named so, or else the only one. Keeps the
// contents of at most two files (the first named one, and the first file while it is the only one).
class ExecutablePick {
 public:
  explicit ExecutablePick(std::string_view name) : name_(name) {}

  // Where the contents of the next plain file go; null when they are not needed.
  std::optional<TarFile>* slot_for(std::string_view path) {
    if (++files_ == 2) only_.reset();
    if (last_component(path) == name_) return ++named_count_ == 1 ? &named_ : nullptr;
    return files_ == 1 ? &only_ : nullptr;
  }

  Result<TarFile> result() && {
    const std::string name(name_);
    if (named_count_ > 1) return std::unexpected(package_error("update package holds more than one " + name));
    if (named_) return std::move(*named_);
    if (only_) return std::move(*only_);
    return std::unexpected(package_error("update package holds no " + name));
  }

 private:
  std::string_view name_;
  std::size_t files_ = 0;
  std::size_t named_count_ = 0;
  std::optional<TarFile> named_;
  std::optional<TarFile> only_;
};

}  // namespace

Result<TarFile> unpack_executable(std::span<const std::uint8_t> package, std::string_view executable_name,
                                  std::uint64_t max_unpacked_bytes) {
  GzipStream gzip(package, max_unpacked_bytes);
  TarSource source{gzip};
  ExecutablePick pick(executable_name);

  // A damaged gzip stream is reported before anything the tar reader made of it.
  auto tar_failed = [&]() -> Result<TarFile> {
    if (auto rest = gzip.finish(); !rest) return std::unexpected(rest.error());
    // The tar library does not recognise an empty stream; it is an archive without entries.
    if (gzip.unpacked() == 0) return std::move(pick).result();
    return std::unexpected(package_error(source.reached_end ? "update package's tar archive is cut off"
                                                            : "update package is not a valid tar archive"));
  };

  ArchivePtr reader(archive_read_new(), archive_read_free);
  if (!reader) return std::unexpected(package_error("update package: tar reader failed to start"));
  archive_read_support_format_tar(reader.get());
  if (archive_read_open(reader.get(), &source, nullptr, read_unpacked, nullptr) != ARCHIVE_OK) return tar_failed();
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return tar_failed();
    if (!is_plain_file(entry)) continue;  // its data is passed over with the next header
    auto path = entry_path(entry);
    auto* slot = pick.slot_for(path);
    if (!slot) continue;
    auto contents = entry_contents(reader.get());
    if (!contents) return tar_failed();
    *slot = TarFile{std::move(path), std::move(*contents)};
  }
  if (auto rest = gzip.finish(); !rest) return std::unexpected(rest.error());
  return std::move(pick).result();
}

}  // namespace quorvane::updater
