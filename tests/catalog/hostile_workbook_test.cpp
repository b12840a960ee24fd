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
            "Outfits sheet: xl/worksheets/sheet2.xml: elements nested more than 256 deep");
}

TEST(HostileWorkbooks, InflatedSizesAreBounded) {
  // A part claiming 3 GiB is refused before a byte of it is inflated.
  EXPECT_EQ(load_error(kData / "claims_huge_sheet.xlsx"),
            "Outfits sheet: xl/worksheets/sheet2.xml: the parts read inflate to 3221227595 bytes, more than 200 times "
            "their 2167 compressed bytes");
  EXPECT_EQ(load_error(kData / "inflates_past_claim.xlsx"),
            "Outfits sheet: xl/worksheets/sheet2.xml: part larger than its declared size");
}

TEST(HostileWorkbooks, LimitsOnEntriesPartsAndTotalSize) {
  TempDir dir;
  const auto path = dir / "template.xlsx";
  ASSERT_TRUE(build_archive_template(path));
  const auto few_entries = xlsx::Workbook::open(path, kArchiveSheets, {.max_entries = 3});
  ASSERT_FALSE(few_entries);
  EXPECT_TRUE(few_entries.error().starts_with("too many entries in the archive")) << few_entries.error();

  const auto small_parts = load_catalog(path, {.max_part_bytes = 1000}, {});
  ASSERT_FALSE(small_parts);
  EXPECT_EQ(small_parts.error().message().find("failed to open workbook "), 0u) << small_parts.error().message();
  EXPECT_NE(small_parts.error().message().find(": part too large ("), std::string::npos)
      << small_parts.error().message();

  constexpr std::array<std::string_view, 6> kSheets = {"Subjects", "Outfits", "Poses", "Actions", "Scenes", "HowTo"};
  auto small_total = xlsx::Workbook::open(path, kSheets, {.max_total_bytes = 6000});
  ASSERT_TRUE(small_total) << small_total.error();
  testing::SheetCapture capture(4);
  std::string failure;
  for (const std::string_view sheet : kSheets) {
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
    const char* sheet;
    const char* part;
    std::size_t bytes;
    bool varied;
    bool refused;
  } cases[] = {
      {"11 MiB of spaces deflate about a thousandfold", "Outfits", kOutfits, 11u << 20, false, true},
      {"9 MiB of spaces stay under the size at which the ratio counts", "Outfits", kOutfits, 9u << 20, false, false},
      {"11 MiB of varied letters deflate less than twofold", "Outfits", kOutfits, 11u << 20, true, false},
      // A refusal is the workbook's: the subjects sheet does not fall back to "Maidens".
      {"a bomb in the subjects sheet", "Subjects", "xl/worksheets/sheet1.xml", 11u << 20, false, true},
  };
  for (const auto& c : cases) {
    const auto path = dir / "ratio.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    // An inline text in a column never read: only its inflated size matters.
    testing::add_cells(path, c.part, 2,
                       R"(<c r="H2" t="inlineStr"><is><t>)" + letters(c.bytes, c.varied) + "x</t></is></c>");
    const std::string message = load_error(path);
    if (!c.refused) {
      EXPECT_EQ(message, "(loaded)") << c.what;
      continue;
    }
    EXPECT_TRUE(message.starts_with(std::string(c.sheet) + " sheet: " + c.part + ": the parts read inflate to "))
        << c.what << ": " << message;
    EXPECT_NE(message.find(" bytes, more than 200 times their "), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(" compressed bytes")) << message;
  }
}

TEST(HostileWorkbooks, APartReadAgainCountsEachTime) {
  // Four module sheets listed on one part of 9 MiB of spaces: each read alone stays under the size
  // at which the ratio counts, but the file is far too small for what its reads inflate to.
  TempDir dir;
  const auto path = dir / "reread.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  testing::add_cells(path, kOutfits, 2, R"(<c r="H2" t="inlineStr"><is><t>)" + letters(9u << 20, false) + "x</t></is></c>");
  std::string relationships = testing::read_part(path, "xl/_rels/workbook.xml.rels");
  for (const char* sheet : {"worksheets/sheet3.xml", "worksheets/sheet4.xml", "worksheets/sheet5.xml"}) {
    relationships.replace(relationships.find(sheet), std::string_view(sheet).size(), "worksheets/sheet2.xml");
  }
  testing::replace_part(path, "xl/_rels/workbook.xml.rels", relationships);
  const std::string message = load_error(path);
  EXPECT_TRUE(message.starts_with("Poses sheet: xl/worksheets/sheet2.xml: reading the parts costs more than 200 "
                                  "times the file's " +
                                  std::to_string(std::filesystem::file_size(path)) + " bytes ("))
      << message;
}

TEST(HostileWorkbooks, ElementsCountTowardsWhatReadingCosts) {
  // Ten MiB of empty cells deflate a thousandfold; each element takes as long to parse as some
  // thirty bytes of text, so a reader must stop long before the part's end.
  TempDir dir;
  const auto path = dir / "elements.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  std::string row = "<row r=\"3\">";
  for (int column = 0; column < 16'000; ++column) row += "<c/>";
  row += "</row>";
  std::string sheet = testing::read_part(path, "xl/worksheets/sheet1.xml");
  std::string rows;
  for (int copy = 0; copy < 160; ++copy) {
    rows += row;
    rows.replace(rows.rfind("<row r=\"") + 8, 1, std::to_string(3 + copy));
  }
  sheet.insert(sheet.find("</sheetData>"), rows);
  testing::replace_part(path, "xl/worksheets/sheet1.xml", sheet);
  const std::string message = load_error(path);
  EXPECT_TRUE(message.starts_with("Subjects sheet: xl/worksheets/sheet1.xml: reading the parts costs more than 200 "
                                  "times the file's "))
      << message;
}

TEST(HostileWorkbooks, ReferencesAndLineBreaksCountTowardsWhatReadingCosts) {
  // The parser hands over each reference and each line break on its own, which costs many times
  // their bytes: eight MiB of them must stop the reader, eight MiB of plain letters must not.
  TempDir dir;
  const struct {
    const char* what;
    std::string unit;
    bool refused;
  } cases[] = {
      {"plain letters", "abcd", false},
      {"entity references", "&lt;", true},
      {"character references", "&#60;", true},
      {"line breaks", "\n", true},
      {"line breaks written as CR LF", "\r\n", true},
  };
  for (const auto& c : cases) {
    const auto path = dir / "text.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    std::string text = "x";
    while (text.size() < (8u << 20)) text += c.unit;
    testing::add_cells(path, kOutfits, 2, R"(<c r="H2" t="inlineStr"><is><t>)" + text + "x</t></is></c>");
    const std::string message = load_error(path);
    if (!c.refused) {
      EXPECT_EQ(message, "(loaded)") << c.what;
      continue;
    }
    EXPECT_TRUE(message.starts_with("Outfits sheet: xl/worksheets/sheet2.xml: reading the parts costs more than 200 "
                                    "times the file's "))
        << c.what << ": " << message;
    EXPECT_TRUE(message.ends_with("each tag or reference counted as 32 more, each attribute as 16 more, each byte of "
                                  "a tag outside its values as 1 more, each byte of an attribute value as 2 more, "
                                  "each line break or ']' in CDATA as 3 more)"))
        << message;
  }
}

// `unit` over and over, to at least `bytes` bytes.
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

// The text in UTF-16, little-endian after a byte order mark (ASCII only).
std::string utf16(std::string_view ascii) {
  std::string wide = "\xFF\xFE";
  for (const char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

TEST(HostileWorkbooks, WhatTheMarkupMakesTheParserDoIsPriced) {
  // A megabyte of each shape put where no reader looks (after the cells of an outfit row), under
  // an allowance of 1.5 MiB on reading: a megabyte of letters fits, each shape of markup costs
  // the parser several times its bytes and is refused, whether or not a reader listens to what it
  // makes the parser hand over.
  TempDir dir;
  constexpr std::size_t kBytes = 1u << 20;
  const xlsx::ZipLimits limits{.max_ratio = 1, .ratio_free_bytes = 3u << 19};
  std::string attributes = "<x";
  for (int i = 0; i < 512; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  const struct {
    const char* what;
    std::string markup;
    bool refused;
  } cases[] = {
      {"letters in an unread cell",
       R"(<c r="H2" t="inlineStr"><is><t>)" + letters(kBytes, true) + "</t></is></c>", false},
      {"attributes on elements nobody reads", repeated(attributes + "/>", kBytes), true},
      {"attributes on cells without values", repeated("<c" + attributes.substr(2) + "/>", kBytes), true},
      {"long attribute values", repeated(R"(<x v=")" + repeated("lorem ipsum ", 20'000) + R"("/>)", kBytes), true},
      {"references in attribute values", repeated(R"(<x v=")" + repeated("&lt;", 60'000) + R"("/>)", kBytes), true},
      {"empty elements", repeated("<x/>", kBytes), true},
      {"processing instructions", repeated("<?x?>", kBytes), true},
      {"comments", repeated("<!--x-->", kBytes), true},
      {"line breaks in CDATA sections", "<![CDATA[" + repeated("\n", kBytes) + "]]>", true},
      {"quotes and '>' inside comments, instructions and CDATA leave text as text",
       repeated(R"(<!-- a="-> --><?x a='?' > ?><![CDATA[ b="]> ]]>)", 4096) + R"(<c r="H2" t="inlineStr"><is><t>)" +
           letters(kBytes, true) + "</t></is></c>",
       false},
  };
  for (const auto& c : cases) {
    const auto path = dir / "markup.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    testing::add_cells(path, kOutfits, 2, c.markup);
    const auto catalog = load_catalog(path, limits, {});
    if (!c.refused) {
      EXPECT_TRUE(catalog) << c.what << ": " << catalog.error().message();
      continue;
    }
    ASSERT_FALSE(catalog) << c.what;
    const std::string message(catalog.error().message());
    EXPECT_TRUE(message.starts_with("Outfits sheet: xl/worksheets/sheet2.xml: reading the parts costs more than 1 "
                                    "times the file's "))
        << c.what << ": " << message;
  }
}

TEST(HostileWorkbooks, APartInUtf16IsPricedByItsCodeUnits) {
  // The same sheet of attribute-laden elements, written in UTF-16: refused as in UTF-8, while the
  // real sheet in UTF-16 loads.
  TempDir dir;
  const xlsx::ZipLimits limits{.max_ratio = 1, .ratio_free_bytes = 3u << 20};
  std::string attributes = "<x";
  for (int i = 0; i < 512; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  for (const bool laden : {false, true}) {
    const auto path = dir / "wide.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    if (laden) testing::add_cells(path, kOutfits, 2, repeated(attributes + "/>", 1u << 20));
    std::string sheet = testing::read_part(path, kOutfits);
    if (sheet.starts_with("<?xml")) sheet.erase(0, sheet.find("?>") + 2);
    testing::replace_part(path, kOutfits, utf16(R"(<?xml version="1.0" encoding="UTF-16"?>)" + sheet));
    const auto catalog = load_catalog(path, limits, {});
    if (!laden) {
      ASSERT_TRUE(catalog) << catalog.error().message();
      EXPECT_EQ(catalog->modules(ModuleKind::Outfit).size(), 1u);
      continue;
    }
    ASSERT_FALSE(catalog);
    EXPECT_NE(std::string(catalog.error().message()).find(": reading the parts costs more than 1 times"),
              std::string::npos)
        << catalog.error().message();
  }
}

TEST(HostileWorkbooks, LongPartNamesAreRefusedBeforeTheyAreResolved) {
  // Real part names take tens of bytes; a workbook part or a sheet named in 1,025 is refused,
  // however its folders are written.
  TempDir dir;
  const std::string deep = repeated("a/", 1024).substr(0, 1025 - std::string_view("workbook.xml").size()) + "workbook.xml";
  ASSERT_EQ(deep.size(), 1025u);
  const struct {
    const char* what;
    const char* part;
    const char* target;
    std::string long_target;
    std::string refused;
  } cases[] = {
      {"the workbook part", "_rels/.rels", "xl/workbook.xml", deep,
       "_rels/.rels: a relationship names a part in 1025 bytes, more than the 1024 a part's name may take"},
      {"a sheet", "xl/_rels/workbook.xml.rels", "worksheets/sheet2.xml", "./" + deep.substr(2),
       "xl/_rels/workbook.xml.rels: a relationship names a part in 1025 bytes, more than the 1024 a part's name "
       "may take"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "names.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    std::string relationships = testing::read_part(path, c.part);
    const auto at = relationships.find(c.target);
    ASSERT_NE(at, std::string::npos) << c.what << ": " << relationships;
    relationships.replace(at, std::string_view(c.target).size(), c.long_target);
    testing::replace_part(path, c.part, relationships);
    EXPECT_EQ(load_error(path), "failed to open workbook " + path.string() + ": " + c.refused) << c.what;
  }
}

TEST(HostileWorkbooks, NamesOfMoreThanAKibibyteAreRefused) {
  TempDir dir;
  const std::string refused =
      "Outfits sheet: xl/worksheets/sheet2.xml: an element or attribute named in more than 1024 bytes at line 2";
  const struct {
    const char* what;
    std::string cells;
    bool loads;
  } cases[] = {
      {"an element named in 1024 bytes", "<x" + letters(1023, true) + "/>", true},
      {"an attribute named in 1024 bytes", R"(<c r="H2" y)" + letters(1023, true) + R"(="1"/>)", true},
      {"an element named in 1025 bytes", "<x" + letters(1024, true) + "/>", false},
      {"an attribute named in 1025 bytes", R"(<c r="H2" y)" + letters(1024, true) + R"(="1"/>)", false},
  };
  for (const auto& c : cases) {
    const auto path = dir / "names.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    testing::add_cells(path, kOutfits, 2, c.cells);
    EXPECT_EQ(load_error(path), c.loads ? std::string("(loaded)") : refused) << c.what;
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

TEST(HostileWorkbooks, TheBudgetCountsEachDistinctTextOnce) {
  // A 10,000-character prompt on a thousand rows is held once; three hundred distinct prompts of
  // that length are not, and pass a 2 MiB budget.
  TempDir dir;
  const xlsx::MemoryLimits budget{.floor_bytes = 2u << 20, .per_file_byte = 0};
  const std::string refused = "the memory held passes 2097152 bytes, the most a workbook of this size may hold";
  const std::string text = letters(10'000, true);
  for (const auto strings : {testing::Strings::Shared, testing::Strings::Inline}) {
    for (const bool distinct : {false, true}) {
      testing::ArchiveInput input = testing::one_subject_archive();
      input.outfits.clear();
      const int rows = distinct ? 300 : 1000;
      for (int row = 0; row < rows; ++row) {
        std::string prompt = text;
        if (distinct) prompt.replace(0, 5, std::to_string(10000 + row));
        const std::string name = "Outfit L" + std::to_string(1 + row / 250) + "-" + std::to_string(1 + row % 250);
        input.outfits.push_back({name, 1, "USE", prompt});
      }
      const auto path = dir / "repeated.xlsx";
      testing::write_archive(path, input, strings);
      const auto catalog = load_catalog(path, {}, budget);
      const bool shared = strings == testing::Strings::Shared;
      if (!distinct) {
        ASSERT_TRUE(catalog) << shared << ": " << catalog.error().message();
        const auto& outfits = catalog->modules(ModuleKind::Outfit);
        ASSERT_EQ(outfits.size(), 1000u);
        EXPECT_EQ(outfits.at({1, 1}).prompt.view().data(), outfits.at({4, 250}).prompt.view().data()) << shared;
        continue;
      }
      ASSERT_FALSE(catalog) << shared;
      const std::string message(catalog.error().message());
      // Shared strings are all read when the workbook opens; inline texts as their sheet is read.
      const std::string where = shared ? "failed to open workbook " + path.string() + ": xl/sharedStrings.xml: "
                                       : std::string("Outfits sheet: ") + kOutfits + ": ";
      EXPECT_EQ(message, where + refused);
    }
  }
}

TEST(HostileWorkbooks, ALongTextIsHeldOnce) {
  // A subject of two long texts is kept where its row (or its shared strings) was read, not copied:
  // it fits a budget it would pass if it were held twice.
  TempDir dir;
  const xlsx::MemoryLimits budget{.floor_bytes = 3u << 20, .per_file_byte = 0};
  const std::string name = letters(1'100'000, true);
  const std::string body = "B" + letters(1'700'000, true);
  for (const bool shared : {false, true}) {
    const auto path = dir / "long.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    if (shared) {
      std::string table = testing::read_part(path, "xl/sharedStrings.xml");
      std::size_t count = 0;
      for (auto at = table.find("<si>"); at != std::string::npos; at = table.find("<si>", at + 1)) ++count;
      table.insert(table.rfind("</sst>"), "<si><t>" + name + "</t></si><si><t>" + body + "</t></si>");
      testing::replace_part(path, "xl/sharedStrings.xml", table);
      testing::replace_cell(path, "xl/worksheets/sheet1.xml", "A2",
                            R"(<c r="A2" t="s"><v>)" + std::to_string(count) + "</v></c>");
      testing::replace_cell(path, "xl/worksheets/sheet1.xml", "B2",
                            R"(<c r="B2" t="s"><v>)" + std::to_string(count + 1) + "</v></c>");
    } else {
      testing::replace_cell(path, "xl/worksheets/sheet1.xml", "A2",
                            R"(<c r="A2" t="inlineStr"><is><t>)" + name + "</t></is></c>");
      testing::replace_cell(path, "xl/worksheets/sheet1.xml", "B2",
                            R"(<c r="B2" t="inlineStr"><is><t>)" + body + "</t></is></c>");
    }
    const auto catalog = load_catalog(path, {}, budget);
    ASSERT_TRUE(catalog) << shared << ": " << catalog.error().message();
    EXPECT_EQ(catalog->subjects().at(2).name, name) << shared;
    EXPECT_EQ(catalog->subjects().at(2).body, body) << shared;
  }
}

// The `i`th of distinct names of `bytes` bytes.
std::string long_name(int i, std::size_t bytes) {
  std::string name = "n" + std::to_string(i) + letters(bytes, true);
  name.resize(bytes);
  return name;
}

// Six distinct names of `bytes` bytes, each put in `shape` in place of "{}".
std::string six_names(std::string_view shape, std::size_t bytes) {
  std::string markup;
  for (int i = 0; i < 6; ++i) {
    std::string piece(shape);
    markup += piece.replace(piece.find("{}"), 2, long_name(i, bytes));
  }
  return markup;
}

TEST(HostileWorkbooks, WhatTheInputMakesTheReaderHoldIsChargedAsItGrows) {
  // A value grows in the reader's buffers, names and open elements in the parser's memory: all
  // of it is charged to the load's one budget as it grows, so a workbook is refused with the
  // budget's reason before it holds more. At the sizes real workbooks use, the same shapes load
  // under the same small budget.
  TempDir dir;
  const xlsx::MemoryLimits budget{.floor_bytes = 1u << 20, .per_file_byte = 0};
  constexpr std::size_t kValue = 2u << 20;
  constexpr std::size_t kName = 256u << 10;
  const std::string refused = std::string("Subjects sheet: xl/worksheets/sheet1.xml: ") +
                              "the memory held passes 1048576 bytes, the most a workbook of this size may hold";
  const struct {
    const char* what;
    std::string (*body)(std::size_t bytes);  // the subject's body cell, or markup after it
    bool replaces_body;
    std::size_t long_bytes;  // past the budget: one value alone, or six names together
  } cases[] = {
      {"an error value", [](std::size_t n) { return R"(<c r="B2" t="e"><v>#)" + letters(n, true) + "</v></c>"; },
       true, kValue},
      {"a date value", [](std::size_t n) { return R"(<c r="B2" t="d"><v>)" + letters(n, true) + "</v></c>"; }, true,
       kValue},
      {"a number with leading zeros", [](std::size_t n) { return R"(<c r="B2"><v>)" + std::string(n, '0') + "1</v></c>"; },
       true, kValue},
      {"a shared-string index with leading zeros",
       [](std::size_t n) { return R"(<c r="B2" t="s"><v>)" + std::string(n, '0') + "</v></c>"; }, true, kValue},
      {"distinct element names", [](std::size_t n) { return six_names("<{}/>", n); }, false, kName},
      {"distinct attribute names", [](std::size_t n) { return six_names(R"(<x {}="1"/>)", n); }, false, kName},
      // Left open when long; closed again when real.
      {"names of elements nested in one another",
       [](std::size_t n) {
         std::string markup = six_names("<{}>", n);
         for (int i = 5; i >= 0 && n < 64; --i) markup += "</" + long_name(i, n) + ">";
         return markup;
       },
       false, kName},
  };
  for (const auto& c : cases) {
    // Real names stay under 64 bytes and real values under a few hundred.
    for (const std::size_t bytes : {std::size_t{60}, c.long_bytes}) {
      const auto path = dir / "held.xlsx";
      testing::write_archive(path, testing::one_subject_archive());
      if (c.replaces_body) {
        testing::replace_cell(path, "xl/worksheets/sheet1.xml", "B2", c.body(bytes));
      } else {
        testing::add_cells(path, "xl/worksheets/sheet1.xml", 2, c.body(bytes));
      }
      const auto catalog = load_catalog(path, {}, budget);
      if (bytes < 64) {
        EXPECT_TRUE(catalog) << c.what << ": " << catalog.error().message();
        continue;
      }
      ASSERT_FALSE(catalog) << c.what;
      EXPECT_EQ(catalog.error().message(), refused) << c.what;
    }
  }
}

TEST(HostileWorkbooks, RealWorkbooksNeedLittleBesideTheirTexts) {
  // What the parser and the reader's buffers are charged for a real workbook leaves it far below
  // the smallest budget a workbook gets (128 MiB): each loads as it does under that one with a
  // budget of 1 MiB.
  TempDir dir;
  const auto written = dir / "written.xlsx";
  testing::write_archive(written, testing::one_subject_archive());
  const auto template_file = dir / "template.xlsx";
  ASSERT_TRUE(build_archive_template(template_file));
  const xlsx::MemoryLimits small{.floor_bytes = 1u << 20, .per_file_byte = 0};
  for (const auto& path : {written, template_file, kData / "inline_errors_b3.xlsx", kData / "shared_rich_dates.xlsx"}) {
    const auto usual = load_catalog(path);
    ASSERT_TRUE(usual) << path << ": " << usual.error().message();
    const auto within_small = load_catalog(path, {}, small);
    ASSERT_TRUE(within_small) << path << ": " << within_small.error().message();
    EXPECT_EQ(within_small->subjects(), usual->subjects()) << path;
    for (const auto kind : kModuleKinds) EXPECT_EQ(within_small->modules(kind), usual->modules(kind)) << path;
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
