/*
 * Checks cell_text, which turns each kind of cell value into the text the catalog stores. Numbers
 * become the shortest plain decimal, and whole floats become 64-bit integers that clamp at the
 * limits. Text is trimmed of Unicode white space only at its ends. Known errors become their
 * names, and newer errors, ISO dates and durations are kept as stored.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "catalog/workbook_reader.hpp"

namespace quorvane {
namespace {

using xlsx::CellError;
using xlsx::CellValue;

struct TextCase {
  const char* what;
  CellValue cell;
  std::string text;
};

TEST(CellText, FollowsTheTableForEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 1e20 and 2^63 lie past the signed 64-bit range and clamp to 9223372036854775807, while −2^63
  // is exactly representable and kept. Date-time serials do not clamp, so 1e20 prints all 21
  // digits. U+200B is not white space, so it survives trimming.
  const TextCase cases[] = {
      {"empty", std::monostate{}, ""},
      {"integer", std::int64_t{-42}, "-42"},
      {"whole float", 7.0, "7"},
      {"fraction", 7.5, "7.5"},
      {"one ten-millionth", 1e-7, "0.0000001"},
      {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
      {"negative fraction", -2.25, "-2.25"},
      {"1e20 saturates", 1e20, "9223372036854775807"},
      {"2^63 saturates", 9223372036854775808.0, "9223372036854775807"},
      {"-2^63 is exact", -9223372036854775808.0, "-9223372036854775808"},
      {"below -2^63 saturates", -1e19, "-9223372036854775808"},
      {"negative zero", -0.0, "0"},
      {"NaN", nan, "NaN"},
      {"inf", inf, "inf"},
      {"-inf", -inf, "-inf"},
      {"text trimmed", std::string_view(" Alice "), "Alice"},
      {"inner white space stays", std::string_view("\t a  b \n"), "a  b"},
      {"unicode white space", std::string_view("\u00a0\u3000x\u2003y\u2029\u0085"), "x\u2003y"},
      {"zero width space is not white space", std::string_view("\u200bx\u200b"), "\u200bx\u200b"},
      {"only white space", std::string_view(" \u00a0 "), ""},
      {"boolean true", true, "true"},
      {"boolean false", false, "false"},
      {"whole date-time", xlsx::DateTimeSerial{45000}, "45000"},
      {"date-time with time", xlsx::DateTimeSerial{45000.5}, "45000.5"},
      {"huge date-time keeps its digits", xlsx::DateTimeSerial{1e20}, "100000000000000000000"},
      {"ISO date as stored", xlsx::IsoDateTime{" 2024-01-02 "}, " 2024-01-02 "},
      {"ISO duration as stored", xlsx::IsoDuration{"PT1H"}, "PT1H"},
      {"#DIV/0!", CellError::Div0, "Div0"},
      {"#N/A", CellError::NA, "NA"},
      {"#NAME?", CellError::Name, "Name"},
      {"#NULL!", CellError::Null, "Null"},
      {"#NUM!", CellError::Num, "Num"},
      {"#REF!", CellError::Ref, "Ref"},
      {"#VALUE!", CellError::Value, "Value"},
      {"getting data", CellError::GettingData, "GettingData"},
      {"a newer error value as stored", xlsx::OtherError{"#SPILL!"}, "#SPILL!"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.text) << c.what;
}

TEST(CellText, SmallestFractionsReadBackExactly) {
  // The values include the smallest subnormal 5e-324 and 123456.789e-300. Each must print with no
  // exponent and still read back through strtod as the same double, so the plain decimal carries
  // every digit needed.
  for (const double value : {5e-324, 1.0 / 3.0, 123456.789e-300, 4503599627370495.5}) {
    const std::string text = cell_text(value);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace quorvane
