#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/markup_cost.hpp"

struct zip;
struct zip_file;

namespace quorvane::xlsx {

// Bounds that keep a hostile archive (a zip bomb, a central directory of millions of entries)
// from exhausting memory or time. The time a workbook costs grows with the bytes it inflates to
// and with what those bytes make the parser do, so beyond `ratio_free_bytes` the parts may
// inflate to at most `max_ratio` times the bytes they take in the file, and all reads together
// (parts read again, and the markup priced below) may cost at most that multiple of the file's
// size.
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
  // What parsing costs beside its bytes, counted in the part's bytes before the parser sees them
  // (whichever of its callbacks a reader listens to), each priced as the bytes of plain text
  // parsed in the same time. Each tag (a start tag, comment, processing instruction, CDATA section
  // or declaration: every '<' but an end tag's, which closes what a start tag opened) and each
  // reference ('&', in text or in an attribute value) counts as `tag_bytes` more.
  std::uint64_t tag_bytes = 32;
  // Each attribute ('=' within a tag) counts as this many more.
  std::uint64_t attribute_bytes = 16;
  // Each byte of a tag (from its '<' to its '>') outside its attribute values counts as this many
  // more: the parser goes over a tag twice, to find its end and to take it apart.
  std::uint64_t tag_byte_bytes = 1;
  // Each byte of an attribute value counts as this many more: the parser goes over a value again
  // to normalise it, a space at a time.
  std::uint64_t attribute_value_bytes = 2;
  // Each line break (CR LF is one) in text, a comment, an instruction or a CDATA section, and each
  // ']' in a CDATA section, counts as this many more: the parser hands over every line on its own. Prompts written one tag a line (a line break every dozen bytes) then count a
  // quarter again their size.
  std::uint64_t line_break_bytes = 3;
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
  // Counts what parsing the markup of more of the part costs beside its bytes.
  std::expected<void, std::string> charge_markup(const MarkupCounts& counts);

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
  // The most all reads together may cost, in bytes inflated and markup priced as bytes.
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
  std::uint64_t markup_cost_ = 0;
  // Parts opened so far, with the bytes they claim together: parts whose data overlap (one
  // deflated stream inflated under many names) claim more compressed bytes than the file holds.
  std::vector<std::uint64_t> opened_;
  std::uint64_t claimed_compressed_ = 0;
  std::uint64_t claimed_inflated_ = 0;
  std::string refusal_;
};

}  // namespace quorvane::xlsx
