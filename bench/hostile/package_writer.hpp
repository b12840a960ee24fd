#pragma once
// Writes hand-made workbook packages for the hostile-workbook benchmark: the parts are XML texts
// built in memory, deflated into a zip at the level spreadsheet programs use.
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostile {

inline constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct Sheet {
  std::string name;
  std::string xml;
};

struct Package {
  std::vector<Sheet> sheets;    // listed in the workbook in this order
  std::string shared_strings;  // the part's XML, or empty for none
  std::string styles;          // the part's XML, or empty for none
  // Listed before the real sheets, each with an empty part of its own.
  std::size_t filler_sheets = 0;
  // Names and relationship targets of the first filler sheets, in place of short ones; a target
  // given here leads to no part.
  std::vector<std::string> filler_names;
  std::vector<std::string> filler_targets;
  // Every sheet listed on the first sheet's part.
  bool one_part_for_all_sheets = false;
  // Random bytes in a part the reader never opens: a larger file, and so larger bounds on what
  // reading it may cost and hold.
  std::size_t padding_bytes = 0;
  // The folder of the workbook part, which its sheets, shared strings and styles share.
  std::string folder = "xl";
  // Relationships to the styles part beyond the first (with `styles` set).
  std::size_t repeated_style_relationships = 0;
  // Empty parts under short names outside the workbook's folder, named by nothing: room in the
  // archive's directory for as many relationships.
  std::size_t unlisted_parts = 0;
};

// The five sheets a prompt archive needs, each holding only its header row.
Package archive_skeleton();

// "<worksheet …><sheetData>" + rows + "</sheetData></worksheet>"; `head` goes before sheetData.
std::string sheet_xml(std::string_view rows, std::string_view head = {});
std::string header_row(std::size_t columns);
std::string inline_cell(std::string_view reference, std::string_view text);

// Writes the package as a zip whose parts are deflated at zlib's default level.
void write_package(const std::filesystem::path& path, const Package& package);

// Inflated size over deflated size of `bytes` at the level write_package uses.
double deflate_ratio(std::string_view bytes);

// Lower-case letters drawn from `random`.
std::string noise(std::mt19937_64& random, std::size_t length);

// A generator of a part's text: `stride` says how often it mixes in noise (larger compresses
// better), `bytes` how long the text becomes (roughly).
using Generator = std::string (*)(std::size_t bytes, std::size_t stride);

struct Fill {
  std::size_t bytes = 0;
  std::size_t stride = 0;
};

// The stride at which the text deflates just below `ratio` (measured on a sample; as well as it
// can when that is less), and how long it may grow, up to `max_bytes`, for its part to deflate
// into about `deflated` bytes: a part as large as it can be without tripping a guard on the
// inflation ratio or making the file larger than wanted. `compression_ratio` measures another
// method in place of deflate.
using CompressionRatio = double (*)(std::string_view bytes);
Fill fill_for(Generator generate, double ratio, std::size_t deflated, std::size_t max_bytes,
              CompressionRatio compression_ratio = deflate_ratio);

}  // namespace hostile
