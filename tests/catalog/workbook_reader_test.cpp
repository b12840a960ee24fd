/*
 * Tests load_catalog and load_module_sheet on workbooks written by WorkbookBuilder and on
 * hand-made files from the test data folder. The cases cover finding the sheets (Subjects, else
 * Maidens, with every module sheet required) and numbering rows from the top of the used range.
 * They also cover taking columns from the used range's first column, dropping rows without a name,
 * body or prompt, turning cells into text, reading module keys from names, and errors for odd
 * paths. Some tests also read a sheet through xlsx::Workbook into a SheetCapture to see each
 * cell's kind before the catalog turns it into text.
 */
#include "catalog/workbook_reader.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "catalog/xlsx/workbook.hpp"
#include "sheet_capture.hpp"
#include "workbook_builder.hpp"

namespace quorvane {
namespace {

using testing::ArchiveInput;
using testing::RowInput;
using testing::TempDir;
using testing::WorkbookBuilder;

// Folder of the hand-made workbooks, set by the build.
const std::filesystem::path kData = QUORVANE_TEST_DATA_DIR;
const RowInput kModuleHeader = {"Name", "Level", "Status", "Prompt"};

AppError catalog_error(std::string message) { return AppError::catalog(std::move(message)); }

// Gives "(loaded)" on success, so a comparison with an expected message fails readably.
std::string error_message(const Result<PromptCatalog>& result) {
  return result ? std::string("(loaded)") : std::string(result.error().message());
}

TEST(LoadCatalog, ReadsAWholeArchive) {
  TempDir dir;
  const auto path = dir / "archive.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << error_message(catalog);
  ASSERT_EQ(catalog->subjects().size(), 1u);
  EXPECT_EQ(catalog->subjects().at(2), (SubjectEntry{"Alice", "long hair", 2}));
  EXPECT_EQ(catalog->modules(ModuleKind::Outfit).at({1, 1}),
            (ModuleEntry{"Outfit L1-01", "USE", "school uniform", 1, 1}));
  EXPECT_EQ(catalog->modules(ModuleKind::Pose).at({2, 1}).prompt, "standing");
  EXPECT_EQ(catalog->modules(ModuleKind::Action).at({1, 2}).prompt, "reading");
  EXPECT_EQ(catalog->modules(ModuleKind::Scene).at({3, 1}).prompt, "classroom");
}

// Sheets (name, rows) of a workbook with the four module sheets appended unless listed.
void write_sheets(const std::filesystem::path& path, std::vector<std::pair<std::string, std::vector<RowInput>>> sheets,
                  bool add_modules = true) {
  // Sheets are written in the given order; with add_modules, each module sheet gets only
  // kModuleHeader.
  WorkbookBuilder builder(path);
  for (const auto& [name, rows] : sheets) builder.sheet(name, rows);
  if (add_modules) {
    for (const char* name : {"Outfits", "Poses", "Actions", "Scenes"}) builder.sheet(name, {kModuleHeader});
  }
  builder.save();
}

TEST(LoadCatalog, FindsTheSubjectsSheetByExactName) {
  TempDir dir;
  const std::vector<RowInput> subjects = {{"Name", "Body"}, {"From Subjects", "b"}};
  const std::vector<RowInput> maidens = {{"Name", "Body"}, {"From Maidens", "b"}};

  // Subjects is taken even when a Maidens sheet comes first.
  write_sheets(dir / "both.xlsx", {{"Maidens", maidens}, {"Subjects", subjects}});
  const auto both = load_catalog(dir / "both.xlsx");
  ASSERT_TRUE(both) << error_message(both);
  EXPECT_EQ(both->subjects().at(2).name, "From Subjects");

  // Without a Subjects sheet, the Maidens sheet is read instead.
  write_sheets(dir / "maidens.xlsx", {{"Maidens", maidens}});
  const auto only_maidens = load_catalog(dir / "maidens.xlsx");
  ASSERT_TRUE(only_maidens) << error_message(only_maidens);
  EXPECT_EQ(only_maidens->subjects().at(2).name, "From Maidens");

  write_sheets(dir / "lower.xlsx", {{"subjects", subjects}});
  // Names match with case, so "subjects" is not found and the message names Maidens.
  EXPECT_EQ(error_message(load_catalog(dir / "lower.xlsx")),
            "Subjects sheet: no sheet named Maidens in the workbook");
}

TEST(LoadCatalog, EveryModuleSheetIsRequiredButMayBeEmpty) {
  TempDir dir;
  const std::vector<RowInput> subjects = {{"Name", "Body"}, {"Alice", "b"}};
  write_sheets(dir / "no_scenes.xlsx",
               {{"Subjects", subjects}, {"Outfits", {}}, {"Poses", {}}, {"Actions", {kModuleHeader}}}, false);
  // Outfits and Poses with no rows at all are accepted; only the absent Scenes sheet fails.
  EXPECT_EQ(load_catalog(dir / "no_scenes.xlsx").error(),
            catalog_error("Scenes sheet: no sheet named Scenes in the workbook"));

  write_sheets(dir / "empty_scenes.xlsx",
               {{"Subjects", subjects}, {"Outfits", {}}, {"Poses", {}}, {"Actions", {kModuleHeader}}, {"Scenes", {}}},
               false);
  const auto empty = load_catalog(dir / "empty_scenes.xlsx");
  ASSERT_TRUE(empty) << error_message(empty);
  EXPECT_TRUE(empty->modules(ModuleKind::Scene).empty());

  // Without subjects as well, the missing sheet is what is reported.
  write_sheets(dir / "nothing.xlsx", {{"Subjects", {{"Name", "Body"}}}, {"Outfits", {}}}, false);
  // Poses, Actions and Scenes are all absent, and Poses is named, the first of them in module
  // order.
  EXPECT_EQ(error_message(load_catalog(dir / "nothing.xlsx")), "Poses sheet: no sheet named Poses in the workbook");
}

TEST(LoadCatalog, NumbersRowsFromTheTopOfTheUsedRange) {
  TempDir dir;
  const auto path = dir / "offset.xlsx";
  {
    WorkbookBuilder builder(path);
    // Header in sheet row 3, first subject in sheet row 4, in columns C and D.
    builder.sheet("Subjects", {{"Name", "Body"}, {"Alice", "a"}, {}, {"Bob", "b"}}, 2, 2);
    for (const char* name : {"Outfits", "Poses", "Actions", "Scenes"}) builder.sheet(name, {kModuleHeader});
    builder.save();
  }
  // Row numbers count from the used range's top, sheet row 3, as row 1. Alice in sheet row 4
  // becomes 2, the blank sheet row 5 gives nothing, and Bob in sheet row 6 becomes 4.
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << error_message(catalog);
  EXPECT_EQ(catalog->subjects().at(2), (SubjectEntry{"Alice", "a", 2}));
  EXPECT_EQ(catalog->subjects().at(4), (SubjectEntry{"Bob", "b", 4}));
  EXPECT_EQ(catalog->subjects().size(), 2u);
}

TEST(LoadCatalog, AnEmptyHeaderRowMakesTheFirstDataRowTheHeader) {
  TempDir dir;
  // The empty first row lies outside the used range, so Alice's row is row 1 and is read as the
  // header. Bob, in sheet row 3, becomes subject row 2.
  write_sheets(dir / "no_header.xlsx", {{"Subjects", {{}, {"Alice", "a"}, {"Bob", "b"}}}});
  const auto catalog = load_catalog(dir / "no_header.xlsx");
  ASSERT_TRUE(catalog) << error_message(catalog);
  ASSERT_EQ(catalog->subjects().size(), 1u);
  EXPECT_EQ(catalog->subjects().at(2).name, "Bob");
}

TEST(LoadCatalog, ALaterRowReachingFurtherLeftMovesTheFirstColumn) {
  TempDir dir;
  const auto path = dir / "left.xlsx";
  // Header and first subject in B and C; a later row reaches column A.
  {
    WorkbookBuilder builder(path);
    // Row 3 fills A to C, so Name and Body are read from A and B and its third cell is not used.
    builder.sheet("Subjects", {{std::monostate{}, "Name", "Body"},
                               {std::monostate{}, "Alice", "a"},
                               {"Zed", "zbody", "ignored"}});
    for (const char* name : {"Outfits", "Poses", "Actions", "Scenes"}) builder.sheet(name, {kModuleHeader});
    builder.save();
  }
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << error_message(catalog);
  // Column A is the used range's first column: row 2 has no name there and is skipped.
  ASSERT_EQ(catalog->subjects().size(), 1u);
  EXPECT_EQ(catalog->subjects().at(3), (SubjectEntry{"Zed", "zbody", 3}));

  auto workbook = xlsx::Workbook::open(path, kArchiveSheets);
  ASSERT_TRUE(workbook);
  testing::SheetCapture capture(2);
  ASSERT_TRUE(workbook->read_sheet("Subjects", capture));
  // read_sheet delivers only the rows below the used range's first row, so the header row is not
  // captured. Cell index 1 is column B, counted from A.
  EXPECT_EQ(capture.resets, 1);
  ASSERT_EQ(capture.rows.size(), 2u);
  EXPECT_EQ(capture.rows[0].cells[1].text, "Alice");
}

TEST(LoadCatalog, SkipsSubjectRowsWithoutNameOrBody) {
  TempDir dir;
  // Names and bodies are trimmed, no-break spaces included. A blank body or a missing name drops
  // the row, and numbers and booleans become text, 1e20 as the largest 64-bit integer.
  write_sheets(dir / "subjects.xlsx", {{"Subjects",
                                        {{"Name", "Body"},
                                         {" Alice ", " body "},
                                         {"Blank body", "   "},
                                         {std::monostate{}, "no name"},
                                         {5, 7.5},
                                         {true, 1e20},
                                         {"Tab", "\u00a0x\u00a0"}}}});
  const auto catalog = load_catalog(dir / "subjects.xlsx");
  ASSERT_TRUE(catalog) << error_message(catalog);
  EXPECT_EQ(catalog->subjects().at(2), (SubjectEntry{"Alice", "body", 2}));
  EXPECT_FALSE(catalog->subjects().contains(3));
  EXPECT_FALSE(catalog->subjects().contains(4));
  EXPECT_EQ(catalog->subjects().at(5), (SubjectEntry{"5", "7.5", 5}));
  EXPECT_EQ(catalog->subjects().at(6), (SubjectEntry{"true", "9223372036854775807", 6}));
  EXPECT_EQ(catalog->subjects().at(7), (SubjectEntry{"Tab", "x", 7}));
}

TEST(LoadCatalog, ASubjectsSheetWithNamesOnlyHasNoSubjects) {
  TempDir dir;
  // With no Body column, no row has a body, so none is a subject and loading fails.
  write_sheets(dir / "names.xlsx", {{"Subjects", {{"Name"}, {"Alice"}, {"Bob"}}}});
  EXPECT_EQ(load_catalog(dir / "names.xlsx").error(),
            catalog_error("workbook has no subjects \u2014 is this a valid prompt archive?"));
}

TEST(LoadModuleSheet, ReadsTheKeyFromTheName) {
  struct NameCase {
    const char* name;
    std::optional<ModuleKey> key;
  };
  // A key is the L just before a level, a hyphen and an index, each 0–255, at the very end of the
  // name. Leading zeros are accepted and so is one + before the level. Lowercase, spaces, extra
  // parts, decimals and a trailing word are not.
  const NameCase cases[] = {
      {"Outfit L1-01", ModuleKey{1, 1}},  {"Pose L2-01", ModuleKey{2, 1}},   {"L+1-01", ModuleKey{1, 1}},
      {"LL3-007", ModuleKey{3, 7}},       {"Scene L0-0", ModuleKey{0, 0}},   {"Max L255-255", ModuleKey{255, 255}},
      {"Outfit L1-01x", std::nullopt},    {"outfit l1-01", std::nullopt},    {"Outfit L1-256", std::nullopt},
      {"Outfit L 1-01", std::nullopt},    {"Outfit L1-2-3", std::nullopt},   {"Outfit L1-", std::nullopt},
      {"Outfit L-1", std::nullopt},       {"Outfit L1-01 Light", std::nullopt}, {"Outfit L+-1", std::nullopt},
      {"Outfit L-1-1", std::nullopt},     {"Outfit L1-+", std::nullopt},     {"Outfit L1.0-1", std::nullopt},
      {"Outfit L++1-1", std::nullopt},    {"Outfit L1-01 ", ModuleKey{1, 1}},  // trimmed before parsing
  };
  TempDir dir;
  std::vector<RowInput> rows = {kModuleHeader};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each row's prompt carries its case index, which shows which row a repeated key kept.
    rows.push_back({cases[i].name, 1, "USE", "prompt " + std::to_string(i)});
  }
  // Only Subjects and Outfits exist, and load_module_sheet reads Outfits without the other module
  // sheets.
  write_sheets(dir / "names.xlsx", {{"Subjects", {{"Name", "Body"}, {"A", "b"}}}, {"Outfits", rows}}, false);
  auto workbook = xlsx::Workbook::open(dir / "names.xlsx", kArchiveSheets);
  ASSERT_TRUE(workbook) << workbook.error();
  const auto outfits = load_module_sheet(*workbook, ModuleKind::Outfit);
  ASSERT_TRUE(outfits);
  std::size_t expected = 0;
  for (const auto& c : cases) {
    if (!c.key) continue;
    ++expected;
    ASSERT_TRUE(outfits->contains(*c.key)) << c.name;
  }
  // (1, 1) is named three times: the lowest row wins.
  EXPECT_EQ(outfits->at({1, 1}).name, "Outfit L1-01");
  // The first and last cases both trim to "Outfit L1-01", so only the prompt shows that the last
  // one was kept.
  EXPECT_EQ(outfits->at({1, 1}).prompt, "prompt " + std::to_string(std::size(cases) - 1));
  // Three cases name (1, 1) and make one entry between them, hence two fewer than the keyed cases.
  EXPECT_EQ(outfits->size(), expected - 2);
}

TEST(LoadModuleSheet, SkipsRowsWithoutPromptAndKeepsStatusAsRead) {
  TempDir dir;
  {
    WorkbookBuilder builder(dir / "modules.xlsx");
    builder.sheet("Subjects", {{"Name", "Body"}, {"A", "b"}})
        .sheet("Outfits", {kModuleHeader, {"Outfit L1-01", 1, "USE", "first"}, {"Other L1-1", 1, 5, "second"},
                           {"Outfit L2-02", 2, "USE", "  "}, {5, 5, "USE", "number name"}})
        .sheet("Poses", {{"Name", "Level", "Status"}, {"Pose L1-01", 1, "USE"}})
        .sheet("Actions", {kModuleHeader})
        .sheet("Scenes", {kModuleHeader, {"Scene L0-0", 0, std::monostate{}, "zero"}})
        .save();
  }
  const auto catalog = load_catalog(dir / "modules.xlsx");
  ASSERT_TRUE(catalog) << error_message(catalog);
  const auto& outfits = catalog->modules(ModuleKind::Outfit);
  ASSERT_EQ(outfits.size(), 1u);
  // Both rows key (1, 1); the later one, Other L1-1, is kept, and its numeric status 5 becomes
  // "5". The blank prompt and the number-only name drop their rows.
  EXPECT_EQ(outfits.at({1, 1}), (ModuleEntry{"Other L1-1", "5", "second", 1, 1}));
  // The Poses header has no Prompt column, so its one row has no prompt.
  EXPECT_TRUE(catalog->modules(ModuleKind::Pose).empty());
  // A missing status is kept as an empty text.
  EXPECT_EQ(catalog->modules(ModuleKind::Scene).at({0, 0}), (ModuleEntry{"Scene L0-0", "", "zero", 0, 0}));
}

TEST(LoadCatalog, ReadsFormulaTextsAndDateFormattedNumbers) {
  TempDir dir;
  const auto path = dir / "formulas.xlsx";
  write_sheets(path, {{"Subjects",
                       {{"Name", "Body"},
                        {testing::FormulaText{"=\"Al\"&\"ice\"", "Alice"}, testing::Formatted{45000.25, "yyyy-mm-dd hh:mm"}},
                        {testing::Formatted{45000, "d mmm yyyy"}, testing::Formatted{2.5, "0.00\" days\""}}}}});
  auto workbook = xlsx::Workbook::open(path, kArchiveSheets);
  ASSERT_TRUE(workbook) << workbook.error();
  testing::SheetCapture capture(2);
  ASSERT_TRUE(workbook->read_sheet("Subjects", capture));
  ASSERT_EQ(capture.rows.size(), 2u);
  // A formula's cached result is delivered as text. Numbers with date formats arrive as date-times
  // whose text is the serial number, while the "0.00 days" format leaves a plain number.
  EXPECT_EQ(capture.rows[0].cells, (std::vector<testing::CapturedCell>{{testing::kText, "Alice"},
                                                                       {testing::kDateTime, "45000.25"}}));
  EXPECT_EQ(capture.rows[1].cells, (std::vector<testing::CapturedCell>{{testing::kDateTime, "45000"},
                                                                       {testing::kNumber, "2.5"}}));
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << error_message(catalog);
  // The catalog keeps a date-time body as its serial text.
  EXPECT_EQ(catalog->subjects().at(2), (SubjectEntry{"Alice", "45000.25", 2}));
}

TEST(HandMadeWorkbooks, InlineStringsErrorCellsAndAUsedRangeFromB3) {
  // Error cells arrive as texts such as NA and Div0, and a boolean as "true". A tab inside a name
  // is kept, since only the ends are trimmed.
  const auto catalog = load_catalog(kData / "inline_errors_b3.xlsx");
  ASSERT_TRUE(catalog) << error_message(catalog);
  const auto& subjects = catalog->subjects();
  EXPECT_EQ(subjects.at(2), (SubjectEntry{"Alice", "long hair", 2}));
  EXPECT_EQ(subjects.at(3), (SubjectEntry{"NA", "x", 3}));
  EXPECT_EQ(subjects.at(4), (SubjectEntry{"Bob", "true", 4}));
  EXPECT_EQ(subjects.at(5), (SubjectEntry{"Tab\tName", "Div0", 5}));
  EXPECT_EQ(subjects.size(), 4u);
  const auto& outfits = catalog->modules(ModuleKind::Outfit);
  ASSERT_EQ(outfits.size(), 1u);
  EXPECT_EQ(outfits.at({1, 1}), (ModuleEntry{"Outfit L1-01", "USE", "Value", 1, 1}));
}

TEST(HandMadeWorkbooks, SharedRichTextDatesAndPartsFoundThroughRelationships) {
  auto workbook = xlsx::Workbook::open(kData / "shared_rich_dates.xlsx", kArchiveSheets);
  ASSERT_TRUE(workbook) << workbook.error();
  testing::SheetCapture capture(2);
  ASSERT_TRUE(workbook->read_sheet("Subjects", capture));
  using testing::CapturedCell;
  // Shared and rich-text strings arrive as text and date-formatted numbers as date-times, while
  // ISO date and duration cells have kinds of their own. A carriage return inside a text survives,
  // and 1e20 with a date format keeps all its digits.
  const std::vector<std::vector<CapturedCell>> expected = {
      {{testing::kText, "Carol"}, {testing::kText, "soft light"}},
      {{testing::kDateTime, "45000"}, {testing::kDateTime, "45000.5"}},
      {{testing::kIsoDate, "2024-01-02T03:04:05"}, {testing::kIsoDuration, "PT1H"}},
      {{testing::kNumber, "7.5"}, {testing::kNumber, "9223372036854775807"}},
      {{testing::kText, "line\rbreak"}, {testing::kDateTime, "100000000000000000000"}},
  };
  ASSERT_EQ(capture.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Delivered rows start at 2, below the header.
    EXPECT_EQ(capture.rows[i].number, i + 2);
    EXPECT_EQ(capture.rows[i].cells, expected[i]) << "row " << i + 2;
  }
  const auto catalog = load_catalog(kData / "shared_rich_dates.xlsx");
  ASSERT_TRUE(catalog) << error_message(catalog);
  EXPECT_EQ(catalog->subjects().at(2), (SubjectEntry{"Carol", "soft light", 2}));
  // All five rows become subjects, with dates and numbers turned into text.
  EXPECT_EQ(catalog->subjects().size(), 5u);
}

// The error record the page would receive for an error: an object, also when the message names a
// path that is not UTF-8.
nlohmann::json record_of(const AppError& error) {
  return nlohmann::json::parse(app_error_to_invoke_error(AppError(error)));
}

TEST(LoadCatalog, PathsHoldingANulOrBytesThatAreNotUtf8) {
  TempDir dir;
  testing::write_archive(dir / "second.xlsx", testing::one_subject_archive());
  testing::write_archive(dir / "odd\xff.xlsx", testing::one_subject_archive());
  testing::write_file(dir / "notes\xff.xlsx", "just text");
  const std::string folder = dir.path().string();
  // Length 17 keeps the NUL and "junk": "/second.xlsx" is 12 characters, then 1 for the NUL and 4
  // for "junk".
  const std::filesystem::path with_nul = folder + std::string("/second.xlsx\0junk", 17);
  const struct {
    const char* what;
    std::filesystem::path path;
    std::string message;  // empty: the workbook loads
  } cases[] = {
      // The file system would open second.xlsx, which is a workbook.
      {"a NUL", with_nul, "failed to open workbook " + with_nul.string() + ": the path holds a NUL character"},
      {"a byte that is not UTF-8, not a workbook", dir / "notes\xff.xlsx",
       "failed to open workbook " + folder + "/notes\uFFFD.xlsx: Not a zip archive"},
      {"a byte that is not UTF-8 in a missing file", dir / "gone\xfe\xff.xlsx",
       "failed to open workbook " + folder + "/gone\uFFFD\uFFFD.xlsx: No such file"},
      {"a byte that is not UTF-8, a workbook", dir / "odd\xff.xlsx", ""},
  };
  for (const auto& c : cases) {
    const auto result = load_catalog(c.path);
    if (c.message.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << error_message(result);
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), catalog_error(c.message)) << c.what;
    // The record parses and carries the message unchanged, so bytes that are not UTF-8 were
    // replaced with U+FFFD before the record was built.
    const auto record = record_of(result.error());
    EXPECT_EQ(record["code"], "catalog") << c.what;
    EXPECT_EQ(record["message"], c.message) << c.what;
  }
}

}  // namespace
}  // namespace quorvane
