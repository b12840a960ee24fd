/*
 * Exercises small pieces of the xlsx reader one at a time: telling date and time number formats
 * from other numbers, decoding `_xHHHH_` escapes in place, resolving part paths against the part
 * that names them, counting markup with a scanner fed in chunks, and naming cells in
 * letter-and-number form. Each test is driven by a table, runs every case through the function
 * under test, and tags a failure with its input. The markup tests feed the same text whole and in
 * small pieces and demand equal counts, so the scanner must carry its state across chunk
 * boundaries.
 */
#include <gtest/gtest.h>

#include "catalog/xlsx/cell_reference.hpp"
#include "catalog/xlsx/cell_styles.hpp"
#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/markup_cost.hpp"
#include "catalog/xlsx/package.hpp"
#include "catalog/xlsx/sheet_reader.hpp"

namespace quorvane::xlsx {
namespace {

// Date and time letters count only where they are live. Quoted text, a backslash-escaped letter, a
// `*` fill character and a letter after `_` leave a code numeric. A leading bracket such as [Red]
// or [$-409] neither makes nor unmakes a date, and bracketed elapsed units like [h] and [mm] count
// as time.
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
  // Built-in format ids are judged by number alone; the ids on each side bracket the date ranges,
  // so 14 and 22 are dates while 13 and 23 are not.
  for (std::uint32_t id : {14u, 15u, 22u, 45u, 47u}) EXPECT_TRUE(is_builtin_date_time_format(id)) << id;
  for (std::uint32_t id : {0u, 1u, 2u, 10u, 11u, 12u, 13u, 23u, 37u, 44u, 48u, 49u}) {
    EXPECT_FALSE(is_builtin_date_time_format(id)) << id;
  }
}

// An escape is `_x`, exactly four hex digits and `_`; anything short of that, such as a non-hex
// digit, only three digits or a truncated `_x`, is kept byte for byte, and a surrogate pair joins
// into one UTF-8 code point.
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
    // decode_escapes rewrites the buffer in place and returns the new length, so resizing drops
    // the leftover tail: `a_x000D_b` shrinks from nine bytes to three.
    text.resize(decode_escapes(text.data(), text.size()));
    EXPECT_EQ(text, c.decoded) << c.raw;
  }
}

// A relative target joins the naming part's folder, `.` is skipped, `..` climbs one folder and is
// dropped at the root, and a leading slash starts from the package root. Climbing past the root
// never leaves the package: from xl/, `../a/../../b.xml` ends at b.xml.
TEST(PartPaths, ResolveAgainstTheNamingPart) {
  const PartFolder folder("xl/workbook.xml");
  EXPECT_EQ(folder.resolve("worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(folder.resolve("../a/../../b.xml"), "b.xml");
  EXPECT_EQ(folder.resolve("worksheets/sheet2.xml"), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "../custom/s.xml"), "custom/s.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "./a/./b/../c.xml"), "xl/a/c.xml");
  // An empty naming part puts its folder at the package root.
  EXPECT_EQ(resolve_part_path("", "xl/workbook.xml"), "xl/workbook.xml");
  EXPECT_EQ(resolve_part_path("xl/workbook.xml", "../../../../etc/passwd"), "etc/passwd");
}

// Totals the counts returned by successive scan calls so scan_in_pieces can compare a chunked run
// with a whole one.
MarkupCounts& operator+=(MarkupCounts& total, const MarkupCounts& more) {
  total.tags += more.tags;
  total.references += more.references;
  total.attributes += more.attributes;
  total.tag_bytes += more.tag_bytes;
  total.attribute_value_bytes += more.attribute_value_bytes;
  total.line_breaks += more.line_breaks;
  return total;
}

// The counts of `text` fed to one scanner in pieces of `piece` bytes.
MarkupCounts scan_in_pieces(std::string_view text, std::size_t piece) {
  // One scanner serves every piece, so a tag, comment or value cut at a boundary resumes where it
  // stopped; substr clips the last piece, so a piece size that does not divide the text is fine.
  MarkupScanner scanner;
  MarkupCounts total;
  for (std::size_t at = 0; at < text.size(); at += piece) total += scanner.scan(text.substr(at, piece));
  return total;
}

TEST(MarkupCost, CountsWhatTheParserDoesWhereverTheChunksEnd) {
  struct Case {
    const char* what;
    std::string text;
    MarkupCounts counts;  // tags, references, attributes, tag bytes, attribute value bytes, line breaks
  };
  // A quoted `>` or line break belongs to the attribute value: `A1`, `s` and `a=b>c` give 2 + 1 +
  // 5 = 8 value bytes, and `&amp;&quot;` gives 11. CR LF is one break and a lone CR one, so
  // a\nb\r\nc\rd\n\n holds five.
  const Case cases[] = {
      {"plain text", "just text > ] ? - = \" '", {}},
      {"tags, end tags free", R"(<a><b/></a>)", {2, 0, 0, 8, 0, 0}},
      {"attributes and their values", R"(<c r="A1" t='s' x = "a=b>c"/>)", {1, 0, 3, 20, 8, 0}},
      {"references in text and in values", R"(&lt;x&#60;<a v="&amp;&quot;"/>)", {1, 4, 1, 8, 11, 0}},
      {"line breaks in text, CR LF once", "a\nb\r\nc\rd\n\n", {0, 0, 0, 0, 0, 5}},
      {"a line break in a value is a byte of it", "<a v=\"\n\r\n\"/>", {1, 0, 1, 8, 3, 0}},
      {"comments end at -->, their line breaks count", "<!-- a=\"x -> - >\r\n --><b/>\n", {2, 0, 0, 4, 0, 2}},
      {"<!----> is a whole comment", "<!----><b/>", {2, 0, 0, 4, 0, 0}},
      {"instructions end at ?>, their line breaks count", "<?x a='?' >\n ?><b/>", {2, 0, 0, 4, 0, 1}},
      {"CDATA ends at ]]>, its line breaks and brackets count", "<![CDATA[<a b=\"\n]> ]]]>\n", {1, 0, 0, 1, 0, 6}},
      {"a declaration's quoted text", R"(<!DOCTYPE a SYSTEM "a>b"><b/>)", {2, 0, 0, 23, 3, 0}},
      {"UTF-16, little-endian", std::string("\xFF\xFE<\0a\0 \0v\0=\0\"\0\x01\x30\"\0/\0>\0\n\0", 24),
       {1, 0, 1, 8, 1, 1}},
      {"UTF-16, big-endian: a unit whose low byte is '<' is no tag",
       std::string("\0<\0a\0>\x30<\0<\0/\0a\0>", 16), {1, 0, 0, 5, 0, 0}},
  };
  for (const auto& c : cases) {
    // Pieces of 1, 2 and 3 bytes split every tag, reference, CR LF pair and UTF-16 unit at every
    // possible place; the whole text is the unsplit baseline.
    for (const std::size_t piece : {c.text.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      const MarkupCounts counts = scan_in_pieces(c.text, piece);
      EXPECT_EQ(counts.tags, c.counts.tags) << c.what << ", pieces of " << piece;
      EXPECT_EQ(counts.references, c.counts.references) << c.what << ", pieces of " << piece;
      EXPECT_EQ(counts.attributes, c.counts.attributes) << c.what << ", pieces of " << piece;
      EXPECT_EQ(counts.tag_bytes, c.counts.tag_bytes) << c.what << ", pieces of " << piece;
      EXPECT_EQ(counts.attribute_value_bytes, c.counts.attribute_value_bytes) << c.what << ", pieces of " << piece;
      EXPECT_EQ(counts.line_breaks, c.counts.line_breaks) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(MarkupCost, SixtyFourBytesAtOnceCountAsByteByByte) {
  // Plain markup is counted sixty-four bytes at a time, anything else byte by byte: a document
  // mixing both counts the same fed whole, in pieces too short for a block, and in uneven pieces.
  std::string document = R"(<?xml version="1.0"?><worksheet><sheetData>)";
  // Rows cycle through seven tails by row % 7, so each kind of markup recurs many times. The
  // default rows' runs of x grow with the row number, shifting later markup across 64-byte block
  // edges.
  for (int row = 2; row < 400; ++row) {
    const std::string r = std::to_string(row);
    document += R"(<row r=")" + r + R"(" spans="1:4"><c r="A)" + r + R"(" t="s"><v>)" + r + "</v></c>";
    switch (row % 7) {
      case 0: document += R"(<c r="B)" + r + R"(" t="inlineStr"><is><t>a "quoted" tag &amp; a > b</t></is></c>)"; break;
      case 1: document += "<!-- a note -->\n  "; break;
      case 2: document += R"(<c r='C)" + r + R"(' x="a&lt;b"><v>1</v></c>)"; break;
      case 3: document += "<![CDATA[ ]] x ]]>\r\n"; break;
      // Seventy spaces make a plain run longer than one block just before an instruction.
      case 4: document += std::string(70, ' ') + "<?pi data?>"; break;
      default: document += std::string(row, 'x') + "\n"; break;
    }
    document += "</row>";
  }
  document += "</sheetData></worksheet>";
  // Feeding one byte at a time is the reference, since no one-byte piece can hold a block.
  const MarkupCounts one_by_one = scan_in_pieces(document, 1);
  // Guards against a document too small to exercise the blocks, with several tags in each of 398
  // rows.
  EXPECT_GT(one_by_one.tags, 1500u);
  // 63, 64 and 65 put piece edges just before, on and just after a block boundary; 1000 mixes
  // whole blocks with a partial tail in each piece.
  for (const std::size_t piece : {document.size(), std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1000}}) {
    const MarkupCounts counts = scan_in_pieces(document, piece);
    EXPECT_EQ(counts.tags, one_by_one.tags) << piece;
    EXPECT_EQ(counts.references, one_by_one.references) << piece;
    EXPECT_EQ(counts.attributes, one_by_one.attributes) << piece;
    EXPECT_EQ(counts.tag_bytes, one_by_one.tag_bytes) << piece;
    EXPECT_EQ(counts.attribute_value_bytes, one_by_one.attribute_value_bytes) << piece;
    EXPECT_EQ(counts.line_breaks, one_by_one.line_breaks) << piece;
  }
}

// Columns are bijective base 26: 26 is Z and 27 wraps to AA; 16384 = 24·676 + 6·26 + 4 gives X, F,
// D.
TEST(CellReferences, NameColumnsWithLetters) {
  EXPECT_EQ(cell_reference(1, 1), "A1");
  EXPECT_EQ(cell_reference(26, 3), "Z3");
  EXPECT_EQ(cell_reference(27, 4), "AA4");
  EXPECT_EQ(cell_reference(16384, 1048576), "XFD1048576");
}

}  // namespace
}  // namespace quorvane::xlsx
