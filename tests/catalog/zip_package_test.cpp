// The zip shape of a workbook package: the compression methods its parts may come in, and the
// records that end its directory, judged before libzip reads the directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/workbook.hpp"
#include "workbook_builder.hpp"
#include "zip_bytes.hpp"

namespace quorvane {
namespace {

using testing::TempDir;
using testing::ZipDirectory;
using testing::ZipPart;

// The one part whose compression the method cases vary; refusals label it as the Outfits sheet.
constexpr const char* kOutfits = "xl/worksheets/sheet2.xml";

// The parts of the smallest archive that loads, as the spreadsheet writer wrote them.
std::vector<std::pair<std::string, std::string>> written_parts(const TempDir& dir) {
  // The builder's archive is written and read back so tests can repack its parts in zip layouts of
  // their own choosing.
  const auto path = dir / "written.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  return testing::read_parts(path);
}

// Flattens a load to one comparable string, `(loaded)` on success or else the error's message, so
// expected successes and refusals compare the same way.
std::string load_error(const std::filesystem::path& path, const xlsx::ZipLimits& limits = {}) {
  const auto result = load_catalog(path, limits, {});
  return result ? std::string("(loaded)") : std::string(result.error().message());
}

// Reads `width` bytes at `at` as an unsigned little-endian number, folding from the highest offset
// down: bytes 34 12 with width 2 give 0x1234.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Fixes the method number at compile time so the helper fits the same function pointer as
// stored_part and deflated_part.
template <std::uint16_t kMethod>
ZipPart labelled(std::string name, std::string_view text) {
  return testing::labelled_part(std::move(name), text, kMethod);
}

// Only the Outfits sheet varies and every other part is deflated, so each refusal names that one
// part and its method by name and number; a number with no name is called an unknown method.
TEST(ZipPackage, PartsAreStoredOrDeflatedAndOtherMethodsAreRefusedByName) {
  TempDir dir;
  const auto parts = written_parts(dir);
  const std::string refused = std::string("Outfits sheet: ") + kOutfits + ": compressed with ";
  const std::string why = "; a workbook's parts are stored or deflated";
  struct Case {
    const char* what;
    ZipPart (*outfits)(std::string name, std::string_view text);
    std::string message;
  };
  const Case cases[] = {
      {"stored", testing::stored_part, "(loaded)"},
      {"deflated", testing::deflated_part, "(loaded)"},
      // libzip inflates bzip2, some ten times slower than deflate.
      {"bzip2", testing::bzip2_part, refused + "bzip2 (method 12)" + why},
      {"Deflate64", labelled<9>, refused + "Deflate64 (method 9)" + why},
      {"LZMA", labelled<14>, refused + "LZMA (method 14)" + why},
      {"Zstandard", labelled<93>, refused + "Zstandard (method 93)" + why},
      {"XZ", labelled<95>, refused + "XZ (method 95)" + why},
      {"PPMd", labelled<98>, refused + "PPMd (method 98)" + why},
      {"unknown", labelled<77>, refused + "an unknown method (77)" + why},
  };
  for (const auto& c : cases) {
    std::vector<ZipPart> zip;
    for (const auto& [name, text] : parts) {
      zip.push_back(name == kOutfits ? c.outfits(name, text) : testing::deflated_part(name, text));
    }
    const auto path = dir / "methods.xlsx";
    testing::write_zip(path, zip);
    EXPECT_EQ(load_error(path), c.message) << c.what;
  }

  // A part read when the workbook opens refuses it there.
  std::vector<ZipPart> zip;
  for (const auto& [name, text] : parts) {
    zip.push_back(name == "xl/sharedStrings.xml" ? testing::bzip2_part(name, text) : testing::stored_part(name, text));
  }
  const auto path = dir / "shared.xlsx";
  testing::write_zip(path, zip);
  // A part read while the workbook opens fails with the path-prefixed open error instead of a
  // sheet label.
  EXPECT_EQ(load_error(path), "failed to open workbook " + path.string() +
                                  ": xl/sharedStrings.xml: compressed with bzip2 (method 12)" + why);
}

// Extra entry names beyond the workbook's own, used to push the directory past the entry cap.
std::vector<std::string> names(std::size_t count) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back("more/" + std::to_string(i));
  return list;
}

// An end record in the comment, naming the same directory as the archive's own.
std::string decoy(const std::string& archive, std::uint64_t entries) {
  // With no comment, the last 22 bytes are the plain end record; offsets 12 and 16 hold the
  // directory's size and start, so the decoy names the same directory under its own count.
  const std::string_view end = std::string_view(archive).substr(archive.size() - 22);
  return testing::end_record(entries, little_endian(end, 12, 4), little_endian(end, 16, 4));
}

// The comment length is the end record's last two bytes, low byte first; a 300-byte comment sets
// them to 0x2C and 0x01. The archive must have no comment yet.
std::string with_comment(std::string archive, const std::string& comment) {
  archive[archive.size() - 2] = static_cast<char>(comment.size() & 0xFF);
  archive[archive.size() - 1] = static_cast<char>(comment.size() >> 8);
  return archive + comment;
}

TEST(ZipPackage, DirectoriesOfMoreEntriesThanTheCapAreRefusedBeforeLibzipReadsThem) {
  TempDir dir;
  std::vector<ZipPart> parts;
  for (const auto& [name, text] : written_parts(dir)) parts.push_back(testing::stored_part(name, text));
  const std::size_t own = parts.size();
  // Twenty extra names make own + 20 entries, which exceeds the cap of 20 whenever the workbook
  // has any part.
  constexpr std::uint64_t kCap = 20;
  const std::string too_many = "too many entries in the archive (";
  const std::string plain = testing::zip_bytes(parts);
  const std::string crowded = testing::zip_bytes(parts, {.more_names = names(kCap)});
  // 0xFFFF is the longest comment a plain end record can describe, putting zip64 records as far
  // from the file's end as they can be.
  const std::string max_comment(0xFFFF, 'c');
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // empty: the workbook loads
  };
  // Cases cover plain and zip64 counts, records placed out of the tail a reader takes first,
  // counts beyond the real entries, and comments carrying record-like bytes. A locator pointing
  // 2^50 bytes out leaves the plain record's count to decide, and a decoy declaring few entries is
  // still refused because several records end the directory.
  const Case cases[] = {
      {"the parts alone", plain, ""},
      {"zip64 end records", testing::zip_bytes(parts, {.zip64 = true}), ""},
      {"zip64 end records out of the tail read first, behind the longest comment",
       testing::zip_bytes(parts, {.zip64 = true, .comment = max_comment}), ""},
      {"a comment with a stray signature no reader takes for a record",
       testing::zip_bytes(parts, {.comment = "notes PK\x05\x06 on the first of many pages"}), ""},
      {"more entries than the cap", crowded, too_many + "its end record declares " + std::to_string(own + kCap) + ")"},
      {"more than the cap in a zip64 record", testing::zip_bytes(parts, {.more_names = names(kCap), .zip64 = true}),
       too_many + "its zip64 end record declares " + std::to_string(own + kCap) + ")"},
      {"a zip64 record out of the tail read first",
       testing::zip_bytes(parts, {.more_names = names(kCap), .zip64 = true, .comment = max_comment}),
       too_many + "its zip64 end record declares " + std::to_string(own + kCap) + ")"},
      // libzip would find the directory inconsistent, and that only after reading it.
      {"a count far beyond the entries there are", testing::zip_bytes(parts, {.declared_entries = 60'000}),
       too_many + "its end record declares 60000)"},
      {"a zip64 count of a trillion", testing::zip_bytes(parts, {.zip64 = true, .declared_entries = 1ull << 40}),
       too_many + "its zip64 end record declares 1099511627776)"},
      {"a zip64 locator leading nowhere before a plain record of too many",
       crowded.substr(0, crowded.size() - 22) + testing::zip64_locator(1ull << 50) +
           crowded.substr(crowded.size() - 22),
       too_many + "its end record declares " + std::to_string(own + kCap) + ")"},
      {"a decoy end record in the comment declaring too many", with_comment(plain, decoy(plain, kCap + 1)),
       too_many + "its end record declares " + std::to_string(kCap + 1) + ")"},
      {"a decoy end record in the comment declaring few", with_comment(plain, decoy(plain, own)),
       "several records end the archive's directory (libzip would read each one's)"},
      {"a decoy zip64 end in the comment",
       with_comment(plain, testing::zip64_end_record(kCap + 1, 0, 0) +
                               testing::zip64_locator(plain.size() + 0) + testing::end_record(0xFFFF, 0, 0)),
       too_many + "its zip64 end record declares " + std::to_string(kCap + 1) + ")"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "directory.xlsx";
    testing::write_file(path, c.bytes);
    // An empty reason means the workbook must load; otherwise the message is the open error with
    // the path prefixed.
    const std::string expected =
        c.reason.empty() ? "(loaded)" : "failed to open workbook " + path.string() + ": " + c.reason;
    EXPECT_EQ(load_error(path, {.max_entries = kCap}), expected) << c.what;
  }
}

TEST(ZipPackage, ACountWrappedPast65535IsRefusedBeforeLibzipReadsOnPastIt) {
  // Some zip writers let a plain end record's count wrap rather than write zip64 records, and
  // libzip reads on past the count while the directory has room: a record declaring a handful of
  // entries can bring 65,536 more.
  TempDir dir;
  std::vector<ZipPart> parts;
  for (const auto& [name, text] : written_parts(dir)) parts.push_back(testing::stored_part(name, text));
  // 0x10000 extra names make the count declared modulo 65536 equal to the part count alone, a
  // value any cap passes.
  const std::size_t entries = parts.size() + 0x10000;
  const std::string bytes =
      testing::zip_bytes(parts, {.more_names = names(0x10000), .declared_entries = entries % 0x10000});
  const auto path = dir / "wrapped.xlsx";
  testing::write_file(path, bytes);
  // The refusal quotes the directory size from the real end record at offset 12, showing room for
  // 65536 more entries than declared.
  const std::string_view end = std::string_view(bytes).substr(bytes.size() - 22);
  EXPECT_EQ(load_error(path), "failed to open workbook " + path.string() +
                                  ": too many entries in the archive (its end record declares " +
                                  std::to_string(entries % 0x10000) + " in a directory of " +
                                  std::to_string(little_endian(end, 12, 4)) + " bytes, room for 65536 more)");
}

TEST(ZipPackage, AnEncryptedWorkbookKeepsItsReasonWhateverItsTailHolds) {
  TempDir dir;
  const std::string ole_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const auto path = dir / "encrypted.xlsx";
  // The file's first eight bytes are followed by zeros and an end record declaring 30,000 entries;
  // the reason must come from the head, not from the count in the tail.
  testing::write_file(path, ole_magic + std::string(4096, '\0') + testing::end_record(30'000, 0, 0));
  EXPECT_EQ(load_error(path), "failed to open workbook " + path.string() +
                                  ": not a zip archive (an encrypted workbook or a legacy .xls file)");
}

}  // namespace
}  // namespace quorvane
