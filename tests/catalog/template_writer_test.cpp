/*
 * Tests build_archive_template by reading its output back. The file loads as a catalog with one
 * example row per sheet, and each sheet's cells, read raw through xlsx::Workbook and SheetCapture,
 * have the expected kinds and texts. Other cases cover replacing an existing file, and failing for
 * a missing folder, a named pipe or a path holding a NUL, with a catalog error starting "xlsx
 * write failed: " and nothing created. Bytes that are not UTF-8 are kept in file names and shown
 * as U+FFFD in messages.
 */
#include "catalog/template_writer.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "bounded_call.hpp"
#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/workbook.hpp"
#include "sheet_capture.hpp"
#include "workbook_builder.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::CapturedCell;
using testing::TempDir;

// The example subject sits in row 2, right below the header. Each module key comes from its name:
// Outfit L1-01 gives (1, 1).
TEST(TemplateWriter, TheTemplateLoadsAsTheCatalogItDescribes) {
  TempDir dir;
  const auto path = dir / "prompt_archive_template.xlsx";
  ASSERT_TRUE(build_archive_template(path));
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << catalog.error().message();
  ASSERT_EQ(catalog->subjects().size(), 1u);
  EXPECT_EQ(catalog->subjects().at(2),
            (SubjectEntry{"e.g. Alice (display name)", "e.g. 1girl, long hair, blue eyes \u2014 full body/character prompt",
                          2}));
  EXPECT_EQ(catalog->modules(ModuleKind::Outfit).at({1, 1}),
            (ModuleEntry{"Outfit L1-01", "USE",
                         "e.g. wearing school uniform, white blouse \u2014 outfit prompt for 1lvl1", 1, 1}));
  EXPECT_EQ(catalog->modules(ModuleKind::Pose).at({2, 1}).prompt,
            "e.g. standing, looking at viewer \u2014 pose prompt for 2lvl1");
  EXPECT_EQ(catalog->modules(ModuleKind::Action).at({1, 2}).prompt,
            "e.g. holding a book, slight smile \u2014 action prompt for 1lvl2");
  EXPECT_EQ(catalog->modules(ModuleKind::Scene).at({3, 1}).prompt,
            "e.g. classroom interior, soft daylight \u2014 optional scene for 3lvl1");
  // Each module sheet holds exactly its one example row.
  for (const auto kind : kModuleKinds) EXPECT_EQ(catalog->modules(kind).size(), 1u);
}

constexpr std::array<std::string_view, 6> kTemplateSheets = {"Subjects", "Outfits", "Poses",
                                                             "Actions",  "Scenes",  "HowTo"};

TEST(TemplateWriter, WritesTheExactCells) {
  TempDir dir;
  const auto path = dir / "t.xlsx";
  ASSERT_TRUE(build_archive_template(path));
  auto workbook = xlsx::Workbook::open(path, kTemplateSheets);
  ASSERT_TRUE(workbook) << workbook.error();

  // Width 5 asks for columns A–E through the mask (1 << 5) - 1 = 31; the fifth column is empty.
  testing::SheetCapture subjects(5);
  ASSERT_TRUE(workbook->read_sheet("Subjects", subjects));
  ASSERT_EQ(subjects.rows.size(), 1u);
  // Columns C and D hold the same note text.
  const CapturedCell note{testing::kText, "e.g. optional notes (ignored by composer)"};
  EXPECT_EQ(subjects.rows[0].cells,
            (std::vector<CapturedCell>{{testing::kText, "e.g. Alice (display name)"},
                                       {testing::kText, "e.g. 1girl, long hair, blue eyes \u2014 full body/character prompt"},
                                       note, note, {testing::kEmpty, ""}}));

  // Column B, Level, is read as a number, and column E, after Prompt, is empty.
  const std::array<std::pair<const char*, const char*>, 4> levels = {
      {{"Outfits", "1"}, {"Poses", "2"}, {"Actions", "1"}, {"Scenes", "3"}}};
  for (const auto& [sheet, level] : levels) {
    testing::SheetCapture rows(5);
    ASSERT_TRUE(workbook->read_sheet(sheet, rows));
    ASSERT_EQ(rows.rows.size(), 1u) << sheet;
    EXPECT_EQ(rows.rows[0].cells[1], (CapturedCell{testing::kNumber, level})) << sheet;
    EXPECT_EQ(rows.rows[0].cells[2], (CapturedCell{testing::kText, "USE"})) << sheet;
    EXPECT_EQ(rows.rows[0].cells[4].kind, testing::kEmpty) << sheet;
  }

  testing::SheetCapture how_to(2);
  ASSERT_TRUE(workbook->read_sheet("HowTo", how_to));
  // Only these twelve rows reach the sink. Column B is empty in each of them, so the guide lives
  // in column A alone.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {3, "Sheets Subjects / Outfits / Poses / Actions / Scenes are required."},
      {4, "HowTo is ignored by the app \u2014 safe to delete."},
      {6, "Subjects: Excel row number is the query id (row 2 \u2192 query starts with 2)."},
      {7, "Only Name + Body are used; Body is the character prompt text."},
      {9, "Outfits/Poses/Actions/Scenes:"},
      {10, "  Name MUST end with L{level}-{index} e.g. Outfit L1-01 \u2192 query 1lvl1"},
      {11, "  Level column is informational; Status USE marks an active row"},
      {12, "  Prompt is the text joined into the composed output"},
      {14, "Query example: 2 1lvl1 2lvl1 1lvl2"},
      {15, "  \u2192 Subject row 2 Body + Outfit L1-01 + Pose L2-01 + Action L1-02"},
      {16, "Optional scene: \u2026 3lvl1 appends Scene L3-01"},
      {18, "Replace every e.g. hint with your own text, then Upload archive in the app."},
  };
  ASSERT_EQ(how_to.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(how_to.rows[i].number, expected[i].first);
    EXPECT_EQ(how_to.rows[i].cells[1].kind, testing::kEmpty);
  }
  // cell_text trims, so the leading spaces of rows 10, 11, 12 and 15 are checked on the raw text.
  struct RawRows : xlsx::RowSink {
    std::vector<std::string> texts;
    void reset() override { texts.clear(); }
    std::uint32_t columns_read() const override { return 1; }
    bool row(const xlsx::SheetRow& row) override {
      // std::get throws unless column A arrives as text, so this also checks each guide cell's
      // kind.
      texts.emplace_back(std::get<std::string_view>(row.cell(0)));
      return true;
    }
  } raw;
  ASSERT_TRUE(workbook->read_sheet("HowTo", raw));
  ASSERT_EQ(raw.texts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(raw.texts[i], expected[i].second);
}

TEST(TemplateWriter, ReplacesAnExistingFile) {
  TempDir dir;
  const auto path = dir / "existing.xlsx";
  // A 100000-byte file that is not a workbook is overwritten with one that loads.
  std::ofstream(path) << std::string(100000, 'x');
  ASSERT_TRUE(build_archive_template(path));
  EXPECT_TRUE(load_catalog(path));
}

TEST(TemplateWriter, AMissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  // The parent folder is never made, and the system's message follows the prefix.
  const auto path = dir / "no such folder" / "t.xlsx";
  const auto written = build_archive_template(path);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is_catalog());
  const std::string message(written.error().message());
  EXPECT_TRUE(message.starts_with("xlsx write failed: ")) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

TEST(TemplateWriter, ANamedPipeIsRefusedWithoutWaitingForAReader) {
  TempDir dir;
  const auto path = dir / "pipe.xlsx";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the call runs under a 5 s bound.
  // An empty result means it hung, and the pipe must still be there afterwards.
  const auto written = testing::finished_within(5s, [path] { return build_archive_template(path); });
  ASSERT_TRUE(written) << "writing to a named pipe blocked";
  ASSERT_FALSE(*written);
  EXPECT_EQ(written->error().message(),
            "xlsx write failed: Error creating output xlsx file. Usually a permissions error. " + path.string() +
                ": Is a named pipe, not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(TemplateWriter, PathsHoldingANulOrBytesThatAreNotUtf8) {
  TempDir dir;
  const std::string folder = dir.path().string();

  // The file system would write t.xlsx: nothing is written at all.
  const std::filesystem::path with_nul = folder + std::string("/t.xlsx\0junk", 12);
  const auto nul = build_archive_template(with_nul);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(),
            AppError::catalog("xlsx write failed: " + with_nul.string() + ": the path holds a NUL character"));
  // The folder stays empty: no file was made under the name before the NUL.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A name that is not UTF-8 is written as chosen.
  ASSERT_TRUE(build_archive_template(dir / "t\xff.xlsx"));
  EXPECT_TRUE(load_catalog(dir / "t\xff.xlsx"));

  // In a message, such a path is text: the error still becomes a record.
  const auto missing = build_archive_template(dir / "no\xff folder" / "t.xlsx");
  ASSERT_FALSE(missing);
  const std::string message(missing.error().message());
  EXPECT_TRUE(message.starts_with("xlsx write failed: ")) << message;
  // The 0xff byte becomes U+FFFD in the message.
  EXPECT_TRUE(message.ends_with(" " + folder + "/no\uFFFD folder/t.xlsx: No such file or directory")) << message;
  // The message converts to a JSON record that parses and keeps the same text.
  const auto record = nlohmann::json::parse(app_error_to_invoke_error(AppError(missing.error())));
  EXPECT_EQ(record["code"], "catalog");
  EXPECT_EQ(record["message"], message);
}

}  // namespace
}  // namespace quorvane
