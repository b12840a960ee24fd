/*
 * Opens a workbook's zip archive through libzip and hands out readers for its parts, keeping every
 * read within the ZipLimits given at opening. ZipArchive::open checks the directory's end records
 * before libzip sees the file, then checks the entry count libzip reports. open_entry vets each
 * part's method, sizes and compression ratio before opening it. ZipEntryReader::read and
 * charge_markup add to counters the archive shares across all its readers. The first limit reached
 * is stored as the archive's refusal, and from then on no part opens and no read succeeds.
 */
#include "catalog/xlsx/zip_archive.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "base/file_descriptor.hpp"
#include "catalog/xlsx/saturating.hpp"
#include "catalog/xlsx/zip_directory_end.hpp"

namespace quorvane::xlsx {

namespace {

// A system error's text is the current errno's.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// An encrypted workbook and a legacy .xls file are OLE compound files, not zip archives.
bool starts_like_compound_file(int fd) {
  constexpr std::array<unsigned char, 8> magic = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::array<unsigned char, 8> head{};
  // A file shorter than eight bytes, or a failed read, counts as not a compound file.
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  return head == magic;
}

constexpr const char* kCompoundFile = "not a zip archive (an encrypted workbook or a legacy .xls file)";

// The zip compression methods a part may come in besides the two a workbook uses.
const char* method_name(std::uint16_t method) {
  // Null for any method not listed lets describe_method fall back to the bare number.
  switch (method) {
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 20: case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return nullptr;
  }
}

std::string describe_method(std::uint16_t method) {
  const char* name = method_name(method);
  // Method 12 reads "bzip2 (method 12)"; method 19, unlisted, reads "an unknown method (19)".
  if (name == nullptr) return "an unknown method (" + std::to_string(method) + ")";
  return std::string(name) + " (method " + std::to_string(method) + ")";
}

}  // namespace

void ZipArchive::ArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }
void ZipEntryReader::FileCloser::operator()(zip_file* file) const { zip_fclose(file); }

std::expected<ZipArchive, std::string> ZipArchive::open(const std::filesystem::path& path, ZipLimits limits) {
  // One descriptor serves the look at the directory's end and libzip, so both read the same file.
  // Opening a pipe must not wait for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    // Only a missing file keeps its own code; every other open failure is reported as ZIP_ER_OPEN,
    // without the errno's detail.
    return std::unexpected(zip_error_text(errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(zip_error_text(ZIP_ER_READ));
  // libzip reads only regular files: a folder, a device or a pipe has no size to seek in.
  if (!S_ISREG(status.st_mode)) return std::unexpected(zip_error_text(ZIP_ER_OPNOTSUPP));
  const auto file_bytes = static_cast<std::uint64_t>(status.st_size);
  // The directory end is judged before zip_fdopen, so libzip never reads an oversized directory;
  // when the check fails, a compound-file header gives the more telling reason.
  if (auto end = check_directory_end(file.get(), file_bytes, limits.max_entries); !end) {
    if (starts_like_compound_file(file.get())) return std::unexpected(kCompoundFile);
    return std::unexpected(end.error());
  }
  int code = 0;
  std::unique_ptr<zip, ArchiveCloser> archive(zip_fdopen(file.get(), ZIP_RDONLY, &code));
  if (!archive) {
    if (code == ZIP_ER_NOZIP && starts_like_compound_file(file.get())) return std::unexpected(kCompoundFile);
    return std::unexpected(zip_error_text(code));
  }
  // libzip has closed the descriptor, keeping a copy of its own.
  (void)file.release();
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  // libzip's own count is checked again; a negative count is libzip's error.
  if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries) {
    return std::unexpected("too many entries in the archive (" + std::to_string(entries) + ")");
  }
  return ZipArchive(std::move(archive), limits, file_bytes, static_cast<std::uint64_t>(entries));
}

bool ZipArchive::contains(std::string_view name) const {
  // The lookup ignores case, as open_entry's does, and needs a null-terminated copy of the name.
  return zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_NOCASE) >= 0;
}

std::unexpected<std::string> ZipArchive::refuse(std::string why) {
  // Only the first reason is kept; every later call returns that same reason.
  if (refusal_.empty()) refusal_ = std::move(why);
  return std::unexpected(refusal_);
}

std::unexpected<std::string> ZipEntryReader::refuse(std::string_view why) {
  return archive_->refuse(name_ + ": " + std::string(why));
}

std::expected<ZipEntryReader, std::string> ZipArchive::open_entry(std::string_view name) {
  // Once the workbook is refused, no part opens again.
  if (!refusal_.empty()) return std::unexpected(refusal_);
  const std::string owned(name);
  const zip_int64_t index = zip_name_locate(archive_.get(), owned.c_str(), ZIP_FL_NOCASE);
  // A missing part, like the unknown stat fields below, is a plain error that leaves the archive
  // unrefused; only limits call refuse.
  if (index < 0) return std::unexpected(owned + ": part missing");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return std::unexpected(owned + ": " + zip_strerror(archive_.get()));
  }
  if (!(stat.valid & ZIP_STAT_COMP_METHOD)) return std::unexpected(owned + ": unknown compression method");
  // Stored and deflated are the methods of a workbook's parts; others inflate at another pace
  // (bzip2 some ten times slower) than the one the limits on reading assume.
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
    return refuse(owned + ": compressed with " + describe_method(stat.comp_method) +
                  "; a workbook's parts are stored or deflated");
  }
  if (!(stat.valid & ZIP_STAT_SIZE)) return std::unexpected(owned + ": unknown part size");
  if (stat.size > limits_.max_part_bytes) {
    return refuse(owned + ": part too large (" + std::to_string(stat.size) + " bytes inflated)");
  }
  // total_inflated_ holds bytes already read, re-reads included, so the part's declared size is
  // added to what was spent.
  if (total_inflated_ + stat.size > limits_.max_total_bytes) {
    return refuse(owned + ": workbook too large when inflated");
  }
  if (!(stat.valid & ZIP_STAT_COMP_SIZE)) return std::unexpected(owned + ": unknown compressed size");
  const auto position = static_cast<std::uint64_t>(index);
  // Only the first opening of an index adds to the claims; reopening a part is charged through its
  // reads instead.
  if (std::find(opened_.begin(), opened_.end(), position) == opened_.end()) {
    // What the file has left unclaimed, clamped at zero: a 1,000-byte file with 900 bytes claimed
    // leaves 100, so a part claiming 200 compressed bytes is refused.
    if (stat.comp_size > file_bytes_ - std::min(file_bytes_, claimed_compressed_)) {
      return refuse(owned + ": parts claim more compressed data than the file holds");
    }
    const std::uint64_t inflated = claimed_inflated_ + stat.size;
    const std::uint64_t compressed = claimed_compressed_ + stat.comp_size;
    // A ratio of zero is treated as one so the division below never divides by zero.
    const std::uint64_t ratio = std::max<std::uint64_t>(limits_.max_ratio, 1);
    // With the defaults, parts claiming 40 MiB inflated from 100 KiB compressed give 41,943,040 /
    // 200 = 209,715 > 102,400, and are refused; totals up to ratio_free_bytes pass at any ratio.
    if (inflated > limits_.ratio_free_bytes && inflated / ratio > compressed) {
      return refuse(owned + ": the parts read inflate to " + std::to_string(inflated) + " bytes, more than " +
                    std::to_string(limits_.max_ratio) + " times their " + std::to_string(compressed) +
                    " compressed bytes");
    }
    // Claims are committed only after both checks pass, so a refused part adds nothing.
    claimed_inflated_ = inflated;
    claimed_compressed_ = compressed;
    opened_.push_back(position);
  }
  std::unique_ptr<zip_file, ZipEntryReader::FileCloser> file(
      zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::unexpected(owned + ": " + zip_strerror(archive_.get()));
  // The declared size goes to the reader so that read can catch a part inflating past it.
  return ZipEntryReader(*this, std::move(file), owned, stat.size);
}

std::uint64_t ZipArchive::read_allowance() const {
  // A 1 MB file allows 200 MB at the default ratio, while a 10 KB file still gets the 10 MiB
  // floor; the product saturates rather than wraps.
  return std::max(limits_.ratio_free_bytes, saturating_product(file_bytes_, limits_.max_ratio));
}

std::expected<void, std::string> ZipArchive::check_read_cost(ZipEntryReader& entry) {
  // Checked on every read as well, since re-reading parts can push the total past the cap
  // open_entry checked.
  if (total_inflated_ > limits_.max_total_bytes) return entry.refuse("workbook too large when inflated");
  // Parts read again (one part listed as several sheets) count each time they are read.
  if (saturating_sum(total_inflated_, markup_cost_) > read_allowance()) {
    return entry.refuse("reading the parts costs more than " + std::to_string(limits_.max_ratio) +
                        " times the file's " + std::to_string(file_bytes_) + " bytes (" +
                        std::to_string(total_inflated_) + " bytes inflated, each tag or reference counted as " +
                        std::to_string(limits_.tag_bytes) + " more, each attribute as " +
                        std::to_string(limits_.attribute_bytes) + " more, each byte of a tag outside its values as " +
                        std::to_string(limits_.tag_byte_bytes) + " more, each byte of an attribute value as " +
                        std::to_string(limits_.attribute_value_bytes) + " more, each line break or ']' in CDATA as " +
                        std::to_string(limits_.line_break_bytes) + " more)");
  }
  return {};
}

std::expected<void, std::string> ZipEntryReader::charge_markup(const MarkupCounts& counts) {
  const ZipLimits& limits = archive_->limits_;
  // With the defaults, 10 tags, 5 attributes, 200 tag bytes, 40 value bytes and 2 line breaks cost
  // 320 + 80 + 200 + 80 + 6 = 686. Every term saturates, so huge counts cannot wrap to a small
  // cost.
  const std::uint64_t cost = saturating_sum(
      saturating_sum(saturating_product(saturating_sum(counts.tags, counts.references), limits.tag_bytes),
                     saturating_product(counts.attributes, limits.attribute_bytes)),
      saturating_sum(saturating_sum(saturating_product(counts.tag_bytes, limits.tag_byte_bytes),
                                    saturating_product(counts.attribute_value_bytes, limits.attribute_value_bytes)),
                     saturating_product(counts.line_breaks, limits.line_break_bytes)));
  // Markup cost accumulates across every part and every read of the archive, alongside
  // total_inflated_.
  archive_->markup_cost_ = saturating_sum(archive_->markup_cost_, cost);
  return archive_->check_read_cost(*this);
}

std::expected<std::size_t, std::string> ZipEntryReader::read(char* buffer, std::size_t capacity) {
  // A refusal by any reader of the archive stops all of them.
  if (!archive_->refusal_.empty()) return std::unexpected(archive_->refusal_);
  const zip_int64_t got = zip_fread(file_.get(), buffer, capacity);
  if (got < 0) return std::unexpected(name_ + ": " + zip_file_strerror(file_.get()));
  const auto count = static_cast<std::uint64_t>(got);
  // The counters grow before the checks, so the read that crosses a limit is itself counted.
  inflated_ += count;
  archive_->total_inflated_ += count;
  // The declared size was checked against the limits; a part that inflates beyond it lies.
  if (inflated_ > declared_size_) return refuse("part larger than its declared size");
  if (auto checked = archive_->check_read_cost(*this); !checked) return std::unexpected(checked.error());
  // A return of 0 at the end of the part passes the same checks as any other read.
  return static_cast<std::size_t>(count);
}

}  // namespace quorvane::xlsx
