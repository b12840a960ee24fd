#include <fstream>

#include <gtest/gtest.h>

#include "catalog/template_writer.hpp"
#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/workbook.hpp"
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

}  // namespace
}  // namespace quorvane
