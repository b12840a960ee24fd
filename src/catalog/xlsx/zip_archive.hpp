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
// from exhausting memory or time. The time a workbook costs grows with the bytes it inflates to
// and the elements they hold, so beyond `ratio_free_bytes` the parts may inflate to at most
// `max_ratio` times the bytes they take in the file, and all reads together (parts read again,
// each element and reference counted as `element_bytes` more, each run of text as
// `text_run_bytes` more) may cost at most that multiple of the file's size.
// Spreadsheet writers deflate real archives up to about 120-fold, and that only where long texts
// repeat (the same long prompt on every row); markup dense with elements deflates at most some
// 20-fold, as every cell names its own reference. A bomb inflates several hundred to a
// thousandfold. The part cap fits the largest sheet of a prompt archive a writer can produce: a
// million rows, each with the longest text a cell may hold (32,767 characters, up to four bytes
// each) in the three columns read; the total cap six such parts.
struct ZipLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_part_bytes = 512ull << 30;
  std::uint64_t max_total_bytes = 3ull << 40;
  std::uint64_t max_ratio = 200;
  std::uint64_t ratio_free_bytes = 10ull << 20;
  // Parsing one element (or one reference) takes about as long as reading this many bytes of text.
  std::uint64_t element_bytes = 32;
  // Handing over one run of text (up to a line break, a reference or a tag) costs about as much as
  // fifteen bytes of it. Counting three keeps text made of nothing but line breaks well within the
  // time a workbook may take, while prompts written one tag a line (a run and a line break every
  // dozen bytes) count half again their size.
  std::uint64_t text_run_bytes = 3;
};

// What one stretch of parsing went through, beside its bytes.
struct ParseEvents {
  std::uint64_t elements = 0;  // elements started, and character or entity references
  std::uint64_t text_runs = 0;
};

class ZipArchive;

// One part of the archive being inflated; reads refuse to go past the part's declared size or
// the archive's limits.
class ZipEntryReader {
 public:
  // Inflates up to `capacity` bytes into `buffer`; 0 means the end of the part.
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity);
  std::uint64_t declared_size() const { return declared_size_; }
  // Refuses the whole workbook (see ZipArchive::refuse), naming the part.
  std::unexpected<std::string> refuse(std::string_view why);
  // Counts the cost of what parsing more of the part went through.
  std::expected<void, std::string> charge_events(const ParseEvents& events);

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
  // Refuses an archive whose directory libzip would read more than `limits.max_entries` entries
  // from, before libzip reads it (see check_directory_end).
  static std::expected<ZipArchive, std::string> open(const std::filesystem::path& path, ZipLimits limits = {});

  bool contains(std::string_view name) const;
  // Size of the archive file on disk.
  std::uint64_t file_bytes() const { return file_bytes_; }
  std::uint64_t entry_count() const { return entry_count_; }
  std::expected<ZipEntryReader, std::string> open_entry(std::string_view name);

  // A limit was reached: the workbook would cost more than any real one, and every later read
  // fails with the same reason. The first refusal is kept.
  std::unexpected<std::string> refuse(std::string why);
  // Why the workbook was refused; empty while it was not.
  const std::string& refusal() const { return refusal_; }

 private:
  friend class ZipEntryReader;
  // The most all reads together may cost, in bytes inflated (and elements parsed).
  std::uint64_t read_allowance() const;
  std::expected<void, std::string> check_read_cost(ZipEntryReader& entry);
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
  std::uint64_t event_cost_ = 0;
  // Parts opened so far, with the bytes they claim together: parts whose data overlap (one
  // deflated stream inflated under many names) claim more compressed bytes than the file holds.
  std::vector<std::uint64_t> opened_;
  std::uint64_t claimed_compressed_ = 0;
  std::uint64_t claimed_inflated_ = 0;
  std::string refusal_;
};

}  // namespace quorvane::xlsx
