// Workbooks from current spreadsheet programs: the catalog decodes only the cells it reads
// (subjects columns A and B, module columns A, C and D, from row 2); what the other cells hold
// never fails a sheet, though they still count toward the used range.
#include <gtest/gtest.h>

#include "catalog/workbook_reader.hpp"
#include "patched_workbook.hpp"
#include "workbook_builder.hpp"

namespace quorvane {
namespace {

using testing::add_cells;
using testing::TempDir;

// Part paths of the subjects sheet and the outfits module sheet. Patches target them and the
// expected messages quote them.
constexpr const char* kSubjects = "xl/worksheets/sheet1.xml";
constexpr const char* kOutfits = "xl/worksheets/sheet2.xml";

// Gives "(loaded)" on success, so a failed assertion prints something in either case.
std::string message_of(const Result<PromptCatalog>& result) {
  return result ? std::string("(loaded)") : std::string(result.error().message());
}

// Cell markup added to one sheet part at one sheet row, with a label for failures.
struct Patch {
  const char* what;
  const char* part;
  std::uint32_t row;
  const char* cells;
};

TEST(CellsRead, WhatCellsOutsideTheReadColumnsHoldNeverFailsTheSheet) {
  TempDir dir;
  const auto plain = dir / "plain.xlsx";
  testing::write_archive(plain, testing::one_subject_archive());
  // The unpatched archive is the reference. Each patch below must leave the subjects and every
  // module kind identical to it.
  const auto expected = load_catalog(plain);
  ASSERT_TRUE(expected) << message_of(expected);

  // Values a reader could stumble on: newer error codes, a number with a plus sign, a boolean, a
  // number below the smallest double, a shared-string index far past the table, an unknown type
  // and a non-numeric style. Each sits either in an unread column or in header row 1.
  const Patch patches[] = {
      {"#SPILL! in an unread subjects column", kSubjects, 2, R"(<c r="E2" t="e"><v>#SPILL!</v></c>)"},
      {"#SPILL! in the subjects header row", kSubjects, 1, R"(<c r="C1" t="e"><v>#SPILL!</v></c>)"},
      {"#CALC! in the header row of a module sheet", kOutfits, 1, R"(<c r="F1" t="e"><v>#CALC!</v></c>)"},
      {"+5 in an unread column", kSubjects, 2, R"(<c r="H2"><v>+5</v></c>)"},
      {"+5 in the header row", kOutfits, 1, R"(<c r="E1"><v>+5</v></c>)"},
      {"TRUE as a boolean in an unread column", kOutfits, 2, R"(<c r="H2" t="b"><v>TRUE</v></c>)"},
      {"TRUE as a boolean in the header row", kSubjects, 1, R"(<c r="C1" t="b"><v>TRUE</v></c>)"},
      {"1E-400 in an unread column", kSubjects, 2, R"(<c r="H2"><v>1E-400</v></c>)"},
      {"1E-400 in the header row", kSubjects, 1, R"(<c r="C1"><v>1E-400</v></c>)"},
      {"a shared string past the table in an unread column", kOutfits, 2, R"(<c r="E2" t="s"><v>99999</v></c>)"},
      {"a shared string past the table in the header row", kSubjects, 1, R"(<c r="C1" t="s"><v>99999</v></c>)"},
      {"an unknown cell type in an unread column", kSubjects, 2, R"(<c r="H2" t="x"><v>1</v></c>)"},
      {"a style that is no number in an unread column", kSubjects, 2, R"(<c r="H2" s="zz"><v>1</v></c>)"},
  };
  // A fresh archive for each patch keeps the patches from adding up, so a failure points at one
  // patch.
  for (const auto& patch : patches) {
    const auto path = dir / "patched.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    add_cells(path, patch.part, patch.row, patch.cells);
    const auto catalog = load_catalog(path);
    ASSERT_TRUE(catalog) << patch.what << ": " << message_of(catalog);
    EXPECT_EQ(catalog->subjects(), expected->subjects()) << patch.what;
    for (const auto kind : kModuleKinds) EXPECT_EQ(catalog->modules(kind), expected->modules(kind)) << patch.what;
  }

  // Header cells of the columns read in the data rows are skipped unread too.
  const struct {
    const char* what;
    const char* part;
    const char* reference;
    const char* cell;
  } headers[] = {
      {"#SPILL! as the header of the subject names", kSubjects, "A1", R"(<c r="A1" t="e"><v>#SPILL!</v></c>)"},
      {"+5 as the header of the subject bodies", kSubjects, "B1", R"(<c r="B1"><v>+5</v></c>)"},
      {"#CALC! as the header of the prompts", kOutfits, "D1", R"(<c r="D1" t="e"><v>#CALC!</v></c>)"},
  };
  for (const auto& header : headers) {
    const auto path = dir / "header.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    // replace_cell puts the hostile value at the header's own reference rather than adding a cell
    // beside it.
    testing::replace_cell(path, header.part, header.reference, header.cell);
    const auto catalog = load_catalog(path);
    ASSERT_TRUE(catalog) << header.what << ": " << message_of(catalog);
    EXPECT_EQ(catalog->subjects(), expected->subjects()) << header.what;
    EXPECT_EQ(catalog->modules(ModuleKind::Outfit), expected->modules(ModuleKind::Outfit)) << header.what;
  }
}

TEST(CellsRead, ColumnBOfAModuleSheetIsNeverRead) {
  TempDir dir;
  const auto path = dir / "level.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  // B3 holds +5, which ReadCellsAreStillJudged shows is refused in a read cell, yet the row loads.
  add_cells(path, kOutfits, 3,
            R"(<c r="A3" t="inlineStr"><is><t>Outfit L2-02</t></is></c><c r="B3"><v>+5</v></c>)"
            R"(<c r="C3" t="inlineStr"><is><t>USE</t></is></c><c r="D3" t="inlineStr"><is><t>apron</t></is></c>)");
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << message_of(catalog);
  // The key {2, 2} matches the L2-02 in the name, not anything in column B.
  EXPECT_EQ(catalog->modules(ModuleKind::Outfit).at({2, 2}), (ModuleEntry{"Outfit L2-02", "USE", "apron", 2, 2}));
}

TEST(CellsRead, NewerErrorValuesInReadCellsGiveTheirTextAsStored) {
  TempDir dir;
  const auto path = dir / "errors.xlsx";
  testing::write_archive(path, testing::one_subject_archive());
  // Error values in read cells become text. #SPILL! keeps its written form, while #N/A is a known
  // error and becomes NA, as cell_text gives it.
  add_cells(path, kSubjects, 3,
            R"(<c r="A3" t="inlineStr"><is><t>Cara</t></is></c><c r="B3" t="e"><v>#SPILL!</v></c>)");
  add_cells(path, kSubjects, 4, R"(<c r="A4" t="e"><v>#BLOCKED!</v></c><c r="B4" t="e"><v>#N/A</v></c>)");
  add_cells(path, kOutfits, 3,
            R"(<c r="A3" t="inlineStr"><is><t>Outfit L2-02</t></is></c><c r="C3" t="e"><v>#CALC!</v></c>)"
            R"(<c r="D3" t="e"><f>XLOOKUP(1,A:A,B:B)</f><v>#FIELD!</v></c>)");
  const auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << message_of(catalog);
  EXPECT_EQ(catalog->subjects().at(3), (SubjectEntry{"Cara", "#SPILL!", 3}));
  EXPECT_EQ(catalog->subjects().at(4), (SubjectEntry{"#BLOCKED!", "NA", 4}));  // the eight keep their names
  // D3 also carries a formula, and only its stored value #FIELD! reaches the prompt.
  EXPECT_EQ(catalog->modules(ModuleKind::Outfit).at({2, 2}),
            (ModuleEntry{"Outfit L2-02", "#CALC!", "#FIELD!", 2, 2}));
}

TEST(CellsRead, ReadCellsAreStillJudged) {
  const struct {
    const char* prompt;
    const char* message;
  } cases[] = {
      {R"(<c r="D3"><v>+5</v></c>)", "invalid number in cell D3"},
      // One past the largest style number would otherwise read as the first style.
      {R"(<c r="D3" s="4294967296"><v>5</v></c>)", "invalid cell style in cell D3"},
      {R"(<c r="D3" s="-1"><v>5</v></c>)", "invalid cell style in cell D3"},
      {R"(<c r="D3" s="1x"><v>5</v></c>)", "invalid cell style in cell D3"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "judged.xlsx";
    testing::write_archive(path, testing::one_subject_archive());
    add_cells(path, kOutfits, 3, std::string(R"(<c r="A3" t="inlineStr"><is><t>Outfit L2-02</t></is></c>)") + c.prompt);
    // The message names the sheet, then its part, then the cell's own complaint.
    EXPECT_EQ(message_of(load_catalog(path)), std::string("Outfits sheet: xl/worksheets/sheet2.xml: ") + c.message)
        << c.prompt;
  }
}

TEST(CellsRead, AValueInAnUnreadColumnStillCountsTowardTheUsedRange) {
  TempDir dir;
  const auto path = dir / "range.xlsx";
  // The header in sheet row 2, so that the used range begins there.
  {
    testing::WorkbookBuilder builder(path);
    builder.sheet("Subjects", {{"Name", "Body"}, {"Alice", "long hair"}}, 1);
    for (const char* name : {"Outfits", "Poses", "Actions", "Scenes"}) {
      builder.sheet(name, {{"Name", "Level", "Status", "Prompt"}});
    }
    builder.save();
  }
  const auto before = load_catalog(path);
  ASSERT_TRUE(before) << message_of(before);
  // Subject numbers count from the start of the used range. Alice sits in sheet row 3, but the
  // range begins at row 2, so she is number 2.
  EXPECT_EQ(before->subjects().at(2), (SubjectEntry{"Alice", "long hair", 2}));

  // A newer error value alone in row 1, far right: row 1 becomes the header, exactly as any value
  // there would make it, so the old header row is a subject and Alice moves to row 3.
  add_cells(path, kSubjects, 1, R"(<c r="H1" t="e"><v>#SPILL!</v></c>)");
  const auto after = load_catalog(path);
  ASSERT_TRUE(after) << message_of(after);
  // With the range now starting at row 1, the old header row becomes number 2 and Alice's row
  // number 3.
  EXPECT_EQ(after->subjects().at(2), (SubjectEntry{"Name", "Body", 2}));
  EXPECT_EQ(after->subjects().at(3), (SubjectEntry{"Alice", "long hair", 3}));
}

TEST(CellsRead, EachRunOfRichTextIsUnescapedOnItsOwn) {
  // A writer escapes each run it writes: an escape split over runs is text that looked like one.
  const struct {
    const char* what;
    const char* runs;
    const char* body;
  } cases[] = {
      {"an escape split over three runs", "<r><t>X_x</t></r><r><t>004</t></r><r><t>1_Z</t></r>", "X_x0041_Z"},
      {"whole escapes in two runs", "<r><t>a_x0041_</t></r><r><t>b_x0009_c</t></r>", "aAb\tc"},
      {"one plain run", "<t>_x0041_B</t>", "AB"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto shared = dir / "shared.xlsx";
    // The same runs are tried in a shared-string table and in an inline string, so both paths must
    // unescape run by run. _x0041_ is 'A' and _x0009_ a tab, so whole escapes give "aAb\tc", while
    // "X_x", "004" and "1_Z" hold no whole escape in any one run and stay literal.
    testing::write_archive(shared, testing::one_subject_archive(), testing::Strings::Shared);
    std::string table = testing::read_part(shared, "xl/sharedStrings.xml");
    const std::string item = "<si><t>long hair</t></si>";
    ASSERT_NE(table.find(item), std::string::npos);
    // The item for "long hair", the subject's body in cell B2, is swapped for the runs, so the
    // body read back is what they produce.
    table.replace(table.find(item), item.size(), std::string("<si>") + c.runs + "</si>");
    testing::replace_part(shared, "xl/sharedStrings.xml", table);

    const auto inline_text = dir / "inline.xlsx";
    testing::write_archive(inline_text, testing::one_subject_archive(), testing::Strings::Inline);
    // The inline case replaces B2 itself with an inline string made of the same runs.
    testing::replace_cell(inline_text, kSubjects, "B2", std::string(R"(<c r="B2" t="inlineStr"><is>)") + c.runs + "</is></c>");

    // Both archives must give the same body, and the filename printed on failure tells which
    // storage broke.
    for (const auto& path : {shared, inline_text}) {
      const auto catalog = load_catalog(path);
      ASSERT_TRUE(catalog) << c.what << ": " << message_of(catalog);
      EXPECT_EQ(catalog->subjects().at(2).body, c.body) << c.what << " in " << path.filename();
    }
  }
}

}  // namespace
}  // namespace quorvane
