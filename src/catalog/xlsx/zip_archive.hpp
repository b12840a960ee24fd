#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

namespace quorvane::xlsx {

// Bounds that keep a hostile archive (a zip bomb, a central directory of millions of entries)
// from exhausting memory or time. Real prompt archives stay far below them.
struct ZipLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_part_bytes = 256ull << 20;
  std::uint64_t max_total_bytes = 1ull << 30;
  // Once the parts read have inflated past `ratio_free_bytes` together, they may inflate to at
  // most `max_ratio` times their compressed size together. Workbook XML deflates about tenfold;
  // a bomb made to pass the absolute limits deflates a hundred- to a thousandfold, and the time a
  // workbook can cost grows with the bytes it inflates to.
  std::uint64_t max_ratio = 32;
  std::uint64_t ratio_free_bytes = 10ull << 20;
};

class ZipArchive;

// One part of the archive being inflated; reads refuse to go past the part's declared size or
// the archive's limits.
class ZipEntryReader {
 public:
  // Inflates up to `capacity` bytes into `buffer`; 0 means the end of the part.
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity);
  std::uint64_t declared_size() const { return declared_size_; }

 private:
  friend class ZipArchive;
  struct FileCloser {
    void operator()(zip_file* file) const;
  };
  ZipEntryReader(ZipArchive& archive, std::unique_ptr<zip_file, FileCloser> file, std::string name,
                 std::uint64_t declared_size)
      : archive_(&archive), file_(std::move(file)), name_(std::move(name)), declared_size_(declared_size) {}

  ZipArchive* archive_;
  std::unique_ptr<zip_file, FileCloser> file_;
  std::string name_;
  std::uint64_t declared_size_ = 0;
  std::uint64_t inflated_ = 0;
};

class ZipArchive {
 public:
  static std::expected<ZipArchive, std::string> open(const std::filesystem::path& path, ZipLimits limits = {});

  bool contains(std::string_view name) const;
  // Size of the archive file on disk.
  std::uint64_t file_bytes() const { return file_bytes_; }
  std::uint64_t entry_count() const { return entry_count_; }
  std::expected<ZipEntryReader, std::string> open_entry(std::string_view name);

 private:
  friend class ZipEntryReader;
  struct ArchiveCloser {
    void operator()(zip* archive) const;
  };
  ZipArchive(std::unique_ptr<zip, ArchiveCloser> archive, ZipLimits limits, std::uint64_t file_bytes,
             std::uint64_t entry_count)
      : archive_(std::move(archive)), limits_(limits), file_bytes_(file_bytes), entry_count_(entry_count) {}

  std::unique_ptr<zip, ArchiveCloser> archive_;
  ZipLimits limits_;
  std::uint64_t file_bytes_;
  std::uint64_t entry_count_;
  std::uint64_t total_inflated_ = 0;
  // Parts opened so far, with the bytes they claim together: parts whose data overlap (one
  // deflated stream inflated under many names) claim more compressed bytes than the file holds.
  std::vector<std::uint64_t> opened_;
  std::uint64_t claimed_compressed_ = 0;
  std::uint64_t claimed_inflated_ = 0;
};

}  // namespace quorvane::xlsx
