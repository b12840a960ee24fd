#include <gtest/gtest.h>

#include "catalog/xlsx/cell_reference.hpp"
#include "catalog/xlsx/cell_styles.hpp"
#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/package.hpp"
#include "catalog/xlsx/sheet_reader.hpp"

namespace quorvane::xlsx {
namespace {

TEST(NumberFormats, TellDatesAndTimesFromOtherNumbers) {
  struct Case {
    const char* code;
    bool date_time;
  };
  const Case cases[] = {
      {"yyyy-mm-dd", true},          {"d mmm yyyy", true},       {"hh:mm:ss", true},
      {"[h]:mm", true},              {"[mm]", true},             {"mm:ss.0", true},
      {"h AM/PM", true},             {"[$-409]dddd, mmmm d", true}, {"[Red]yyyy", true},
      {"General", false},            {"0.00", false},            {"#,##0", false},
      {"0.00E+00", false},           {"0.00\" days\"", false},   {"\\d0", false},
      {"@", false},                  {"[Red]0.00", false},       {"_(0_)", false},
      {"0;[Red]-0;\"dd\"", false},   {"*m0", false},             {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_date_time_format_code(c.code), c.date_time) << c.code;
  for (std::uint32_t id : {14u, 15u, 22u, 45u, 47u}) EXPECT_TRUE(is_builtin_date_time_format(id)) << id;
  for (std::uint32_t id : {0u, 1u, 2u, 10u, 11u, 12u, 13u, 23u, 37u, 44u, 48u, 49u}) {
    EXPECT_FALSE(is_builtin_date_time_format(id)) << id;
  }
}

TEST(EscapedText, DecodesOnlyWellFormedEscapes) {
  struct Case {
    std::string raw;
    std::string decoded;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a_x000D_b", "a\rb"},
      {"_x0009__x000A_", "\t\n"},
      {"_x005F_x0041_", "_x0041_"},  // an escaped underscore keeps the rest literal
      {"_x00e9_", "\u00e9"},
      {"_xD83D__xDE00_", "\U0001F600"},
      {"_xD83D_", "_xD83D_"},  // a lone surrogate stays as written
      {"_xDE00_", "_xDE00_"},
      {"_x12G4_", "_x12G4_"},
      {"_x123_", "_x123_"},
      {"end _x", "end _x"},
  };
  for (const auto& c : cases) {
    std::string text = c.raw;
    text.resize(decode_escapes(text.data(), text.size()));
    EXPECT_EQ(text, c.decoded) << c.raw;
  }
}

TEST(PartPaths, ResolveAgainstTheNamingPart) {
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "../custom/s.xml"), "custom/s.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "./a/./b/../c.xml"), "xl/a/c.xml");
  EXPECT_EQ(resolve_part_path("", "xl/workbook.xml"), "xl/workbook.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "../../../../etc/passwd"), "etc/passwd");
}

TEST(CellReferences, NameColumnsWithLetters) {
  EXPECT_EQ(cell_reference(1, 1), "A1");
  EXPECT_EQ(cell_reference(26, 3), "Z3");
  EXPECT_EQ(cell_reference(27, 4), "AA4");
  EXPECT_EQ(cell_reference(16384, 1048576), "XFD1048576");
}

}  // namespace
}  // namespace quorvane::xlsx
