#include <fstream>

#include <gtest/gtest.h>

#include <random>

#include "catalog/template_writer.hpp"
#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/workbook.hpp"
#include "patched_workbook.hpp"
#include "sheet_capture.hpp"
#include "workbook_builder.hpp"

namespace quorvane {
namespace {

using testing::TempDir;

const std::filesystem::path kData = QUORVANE_TEST_DATA_DIR;

std::string load_error(const std::filesystem::path& path) {
  const auto result = load_catalog(path);
  return result ? std::string("(loaded)") : std::string(result.error().message());
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileWorkbooks, FilesThatAreNotWorkbooksFailToOpen) {
  TempDir dir;
  const std::string prefix = "failed to open workbook ";
  struct Case {
    const char* file;
    std::string bytes;
    const char* reason;
  };
  const std::string ole_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const Case cases[] = {
      {"data.csv", "Name,Body\nAlice,long hair\n", "Not a zip archive"},
      {"text.xlsx", "just some text", "Not a zip archive"},
      {"empty.xlsx", "", "Not a zip archive"},
      {"encrypted.xlsx", ole_magic + std::string(4096, '\0'),
       "not a zip archive (an encrypted workbook or a legacy .xls file)"},
  };
  for (const auto& c : cases) {
    write_bytes(dir / c.file, c.bytes);
    EXPECT_EQ(load_error(dir / c.file), prefix + (dir / c.file).string() + ": " + c.reason) << c.file;
  }
  const auto missing = load_error(dir / "missing.xlsx");
  EXPECT_TRUE(missing.starts_with(prefix + (dir / "missing.xlsx").string() + ": ")) << missing;
}

TEST(HostileWorkbooks, TruncatedWorkbooksFailCleanlyAtEveryLength) {
  TempDir dir;
  const auto whole = dir / "whole.xlsx";
  ASSERT_TRUE(build_archive_template(whole));
  const std::string bytes = read_bytes(whole);
  ASSERT_TRUE(load_catalog(whole));
  for (std::size_t length = 0; length < bytes.size(); length += 97) {
    const auto cut = dir / "cut.xlsx";
    write_bytes(cut, bytes.substr(0, length));
    const auto message = load_error(cut);
    EXPECT_TRUE(message.starts_with("failed to open workbook ")) << length << ": " << message;
  }
}

TEST(HostileWorkbooks, CorruptedBytesNeverCrash) {
  TempDir dir;
  const auto whole = dir / "whole.xlsx";
  ASSERT_TRUE(build_archive_template(whole));
  const std::string bytes = read_bytes(whole);
  // Flip bytes across the file: each load either succeeds or gives one of the reader's messages.
  for (std::size_t at = 0; at < bytes.size(); at += 53) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    write_bytes(dir / "damaged.xlsx", damaged);
    const auto result = load_catalog(dir / "damaged.xlsx");
    if (result) continue;
    const std::string message(result.error().message());
    EXPECT_TRUE(message.starts_with("failed to open workbook ") || message.find(" sheet: ") != std::string::npos ||
                message.starts_with("workbook has no subjects"))
        << at << ": " << message;
  }
}

TEST(HostileWorkbooks, DocumentTypeDeclarationsAreRefused) {
  const auto path = kData / "doctype.xlsx";
  EXPECT_EQ(load_error(path), "failed to open workbook " + path.string() +
                                  ": xl/sharedStrings.xml: document type declarations are not allowed");
}

TEST(HostileWorkbooks, NestingDepthIsBounded) {
  EXPECT_EQ(load_error(kData / "deep_nesting.xlsx"),
            "Outfits sheet: xl/worksheets/sheet2.xml: elements nested too deeply");
}

TEST(HostileWorkbooks, InflatedSizesAreBounded) {
  EXPECT_EQ(load_error(kData / "claims_huge_sheet.xlsx"),
            "Outfits sheet: xl/worksheets/sheet2.xml: part too large (3221225472 bytes inflated)");
  EXPECT_EQ(load_error(kData / "inflates_past_claim.xlsx"),
            "Outfits sheet: xl/worksheets/sheet2.xml: part larger than its declared size");
}

TEST(HostileWorkbooks, LimitsOnEntriesAndTotalSize) {
  TempDir dir;
  const auto path = dir / "template.xlsx";
  ASSERT_TRUE(build_archive_template(path));
  const auto few_entries = xlsx::Workbook::open(path, {.max_entries = 3});
  ASSERT_FALSE(few_entries);
  EXPECT_TRUE(few_entries.error().starts_with("too many entries in the archive")) << few_entries.error();

  auto small_total = xlsx::Workbook::open(path, {.max_total_bytes = 6000});
  ASSERT_TRUE(small_total) << small_total.error();
  testing::SheetCapture capture(4);
  std::string failure;
  for (const char* sheet : {"Subjects", "Outfits", "Poses", "Actions", "Scenes", "HowTo"}) {
    if (auto read = small_total->read_sheet(sheet, capture); !read) {
      failure = read.error();
      break;
    }
  }
  EXPECT_TRUE(failure.ends_with("workbook too large when inflated")) << failure;
}

constexpr const char* kOutfits = "xl/worksheets/sheet2.xml";

std::string letters(std::size_t length, bool varied) {
  std::mt19937 random(7);
  std::string text(length, ' ');
  if (varied) {
    for (auto& c : text) c = static_cast<char>('a' + random() % 26);
  }
  return text;
}

TEST(HostileWorkbooks, TheInflationRatioCountsOnceThePartsReadAreLarge) {
  TempDir dir;
  const struct {
    const char* what;
    std::size_t bytes;
    bool varied;
    bool refused;
  } cases[] = {
      {"11 MiB of spaces deflate about a thousandfold", 11u << 20, false, true},
      {"9 MiB of spaces stay under the size at which the ratio counts", 9u << 20, false, false},
      {"11 MiB of varied letters deflate less than twofold", 11u << 20, true, false},
  };
  for (const auto& c : cases) {
    const auto path = dir / "ratio.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    // An inline text in a column never read: only its inflated size matters.
    testing::add_cells(path, kOutfits, 2,
                       R"(<c r="H2" t="inlineStr"><is><t>)" + letters(c.bytes, c.varied) + "x</t></is></c>");
    const std::string message = load_error(path);
    if (!c.refused) {
      EXPECT_EQ(message, "(loaded)") << c.what;
      continue;
    }
    EXPECT_TRUE(message.starts_with("Outfits sheet: xl/worksheets/sheet2.xml: the parts read inflate to "))
        << c.what << ": " << message;
    EXPECT_NE(message.find(" bytes, more than 32 times their "), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(" compressed bytes")) << message;
  }
}

TEST(HostileWorkbooks, MarkupLongerThanFourMiBIsRefused) {
  TempDir dir;
  for (const std::size_t bytes : {std::size_t{3} << 20, std::size_t{5} << 20}) {
    const auto path = dir / "markup.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    testing::add_cells(path, kOutfits, 2, R"(<c r="H2" x=")" + letters(bytes, true) + R"("/>)");
    const std::string refused = "Outfits sheet: xl/worksheets/sheet2.xml: markup longer than 4 MiB at line 2";
    EXPECT_EQ(load_error(path), bytes < (4u << 20) ? std::string("(loaded)") : refused) << bytes;
  }
}

TEST(HostileWorkbooks, ATextRepeatedAcrossRowsCountsForEachRow) {
  TempDir dir;
  // The longest text a cell may hold, as the prompt of many rows: the file keeps it once, a
  // catalog would hold it once per row.
  const std::string prompt(32767, 'p');
  for (const int rows : {900, 1100}) {
    testing::ArchiveInput input = testing::one_subject_archive();
    input.outfits.clear();
    for (int row = 0; row < rows; ++row) {
      const std::string name = "Outfit L" + std::to_string(1 + row / 250) + "-" + std::to_string(1 + row % 250);
      input.outfits.push_back({name, 1, "USE", prompt});
    }
    const auto path = dir / "repeated.xlsx";
    testing::write_archive(path, input);
    ASSERT_LT(std::filesystem::file_size(path), 100'000u);
    const std::string refused =
        "Outfits sheet: xl/worksheets/sheet2.xml: the texts read pass 33554432 bytes, the most a workbook of this "
        "size may hold";
    EXPECT_EQ(load_error(path), rows < 1000 ? std::string("(loaded)") : refused) << rows;
  }
}

TEST(HostileWorkbooks, MoreSheetsThanPartsAreRefused) {
  TempDir dir;
  const auto path = dir / "sheets.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  std::string workbook = testing::read_part(path, "xl/workbook.xml");
  std::string extra;
  for (int i = 0; i < 30; ++i) {
    extra += "<sheet name=\"Extra" + std::to_string(i) + "\" sheetId=\"" + std::to_string(100 + i) +
             "\" r:id=\"rId1\"/>";
  }
  workbook.insert(workbook.find("<sheet "), extra);
  testing::replace_part(path, "xl/workbook.xml", workbook);
  EXPECT_EQ(load_error(path),
            "failed to open workbook " + path.string() + ": xl/workbook.xml: more sheets than parts in the archive");
}

}  // namespace
}  // namespace quorvane
