/*
 * Builds a small spreadsheet package in memory from a Package description and writes it as a
 * deflated zip with libzip. It also measures how well text deflates and searches for a noise
 * stride. write_package gathers every part as a name and byte string, then hands each to libzip.
 * workbook_xml and workbook_relationships number filler sheets first and real sheets after them,
 * so each sheet's r:id matches its relationship Id. fill_for takes any text generator and any
 * ratio measure and returns a stride together with a text length sized to land near a target
 * compressed size.
 */
#include "package_writer.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

namespace hostile {

namespace {

// Shared by write_package and deflate_ratio, so a ratio measured here matches how the written
// parts deflate.
constexpr int kLevel = 6;  // zlib's default, as spreadsheet programs write

std::string content_types() {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
}

// The target follows package.folder, and write_package puts the workbook under the same folder, so
// the two agree when the folder is changed.
std::string root_relationships(const Package& package) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><Relationships )"
                     R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId1" Type=")") +
         std::string(kRel) + R"(/officeDocument" Target=")" + package.folder + R"(/workbook.xml"/></Relationships>)";
}

std::string workbook_xml(const Package& package) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns=")" + std::string(kMain) +
                    R"(" xmlns:r=")" + std::string(kRel) + R"("><sheets>)";
  // One counter spans both loops: filler sheets take ids 1 to filler_sheets and real sheets
  // follow. With 2 fillers and 5 sheets, the fillers get rId1 and rId2 and the sheets get rId3 to
  // rId7, the same numbering workbook_relationships uses.
  std::size_t id = 0;
  for (std::size_t i = 0; i < package.filler_sheets; ++i, ++id) {
    // Fillers past the given names are named from their zero-based index, so the first unnamed one
    // is Filler0.
    const std::string name = i < package.filler_names.size() ? package.filler_names[i] : "Filler" + std::to_string(i);
    xml += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(id + 1) + "\" r:id=\"rId" +
           std::to_string(id + 1) + "\"/>";
  }
  for (const auto& sheet : package.sheets) {
    ++id;
    xml += "<sheet name=\"" + sheet.name + "\" sheetId=\"" + std::to_string(id) + "\" r:id=\"rId" +
           std::to_string(id) + "\"/>";
  }
  return xml + "</sheets></workbook>";
}

std::string workbook_relationships(const Package& package) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships )"
                    R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  const std::string worksheet = std::string(kRel) + "/worksheet";
  std::size_t id = 0;
  for (std::size_t i = 0; i < package.filler_sheets; ++i) {
    ++id;
    // The default target filler/sheet<id>.xml matches the empty part write_package adds as
    // filler/sheet<i+1>.xml.
    const std::string target =
        i < package.filler_targets.size() ? package.filler_targets[i] : "filler/sheet" + std::to_string(id) + ".xml";
    xml += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + worksheet + "\" Target=\"" + target + "\"/>";
  }
  for (std::size_t i = 0; i < package.sheets.size(); ++i) {
    ++id;
    // With one_part_for_all_sheets set, every relationship targets sheet1.xml, although
    // write_package still writes a part for each sheet.
    const std::size_t part = package.one_part_for_all_sheets ? 1 : i + 1;
    xml += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + worksheet + "\" Target=\"worksheets/sheet" +
           std::to_string(part) + ".xml\"/>";
  }
  if (!package.shared_strings.empty()) {
    xml += "<Relationship Id=\"rIdSS\" Type=\"" + std::string(kRel) + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  if (!package.styles.empty()) {
    // The loop runs repeated_style_relationships + 1 times: with 2 it writes rIdST0, rIdST1 and
    // rIdST2, all pointing at styles.xml.
    for (std::size_t i = 0; i <= package.repeated_style_relationships; ++i) {
      xml += "<Relationship Id=\"rIdST" + std::to_string(i) + "\" Type=\"" + std::string(kRel) +
             "/styles\" Target=\"styles.xml\"/>";
    }
  }
  return xml + "</Relationships>";
}

// Deleter for the unique_ptr: if an exception leaves write_package before zip_close, the archive
// is dropped without writing anything.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

// The first sheet gets two header cells (Name, Body); the other four get Name, Level, Status and
// Prompt.
Package archive_skeleton() {
  Package package;
  package.sheets.push_back({"Subjects", sheet_xml(header_row(2))});
  for (const char* name : {"Outfits", "Poses", "Actions", "Scenes"}) {
    package.sheets.push_back({name, sheet_xml(header_row(4))});
  }
  return package;
}

std::string sheet_xml(std::string_view rows, std::string_view head) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns=")" +
                    std::string(kMain) + R"(" xmlns:r=")" + std::string(kRel) + R"(">)";
  xml += head;
  xml += "<sheetData>";
  xml += rows;
  return xml + "</sheetData></worksheet>";
}

std::string header_row(std::size_t columns) {
  static constexpr std::string_view kNames[] = {"Name", "Level", "Status", "Prompt"};
  std::string row = R"(<row r="1">)";
  for (std::size_t c = 0; c < columns; ++c) {
    // Column letters count up from 'A'. In a two-column header, the second cell reads "Body"
    // instead of "Level".
    row += inline_cell(std::string(1, static_cast<char>('A' + c)) + "1", c == 1 && columns == 2 ? "Body" : kNames[c]);
  }
  return row + "</row>";
}

std::string inline_cell(std::string_view reference, std::string_view text) {
  std::string cell = "<c r=\"";
  cell += reference;
  cell += R"(" t="inlineStr"><is><t>)";
  cell += text;
  return cell + "</t></is></c>";
}

void write_package(const std::filesystem::path& path, const Package& package) {
  const std::string folder = package.folder + "/";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", content_types()},
      {"_rels/.rels", root_relationships(package)},
      {folder + "workbook.xml", workbook_xml(package)},
      {folder + "_rels/workbook.xml.rels", workbook_relationships(package)},
  };
  for (std::size_t i = 0; i < package.sheets.size(); ++i) {
    parts.emplace_back(folder + "worksheets/sheet" + std::to_string(i + 1) + ".xml", package.sheets[i].xml);
  }
  for (std::size_t i = 0; i < package.filler_sheets; ++i) {
    parts.emplace_back(folder + "filler/sheet" + std::to_string(i + 1) + ".xml", std::string());
  }
  if (!package.shared_strings.empty()) parts.emplace_back(folder + "sharedStrings.xml", package.shared_strings);
  if (!package.styles.empty()) parts.emplace_back(folder + "styles.xml", package.styles);
  for (std::size_t i = 0; i < package.unlisted_parts; ++i) parts.emplace_back("u/" + std::to_string(i), std::string());
  // The fixed seed makes the padding the same on every run. Random bytes barely deflate, so the
  // file grows by about padding_bytes.
  if (package.padding_bytes > 0) {
    std::mt19937_64 random(12);
    std::string padding(package.padding_bytes, '\0');
    for (auto& byte : padding) byte = static_cast<char>(random());
    // The padding always goes under xl/media, whatever package.folder says.
    parts.emplace_back("xl/media/padding.bin", std::move(padding));
  }

  int code = 0;
  // ZIP_TRUNCATE replaces any file already at the path.
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : parts) {
    // The last argument 0 keeps ownership of the buffer with the caller, which is why `parts` must
    // outlive zip_close.
    zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    if (!source) throw std::runtime_error("zip_source_buffer failed");
    const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The source was not added, so it still belongs to this code and must be freed here.
      zip_source_free(source);
      throw std::runtime_error("zip_file_add failed");
    }
    // Each entry is set to deflate at kLevel, not left to libzip's default.
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kLevel);
  }
  // The parts must stay alive until the archive is written.
  if (zip_close(archive.get()) != 0) throw std::runtime_error(std::string("zip_close: ") + zip_strerror(archive.get()));
  (void)archive.release();
}

double deflate_ratio(std::string_view bytes) {
  // compressBound gives the worst-case output size. compress2 then shrinks `size` to the real
  // compressed length, so 1,000 bytes deflating to 50 give a ratio of 20.0.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), kLevel) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  return static_cast<double>(bytes.size()) / static_cast<double>(size);
}

std::string noise(std::mt19937_64& random, std::size_t length) {
  std::string text(length, 'a');
  // The modulo keeps every byte within 'a' to 'z'.
  for (auto& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

Fill fill_for(Generator generate, double ratio, std::size_t deflated, std::size_t max_bytes,
              CompressionRatio compression_ratio) {
  // Each probe generates and compresses an 8 MiB sample, so every step of the search costs a full
  // generation.
  constexpr std::size_t kSample = 8u << 20;
  const auto ratio_at = [&](std::size_t stride) { return compression_ratio(generate(kSample, stride)); };
  std::size_t low = 1, high = 1;
  double reached = ratio_at(high);
  // Grow until the sample deflates too well, then halve the gap.
  while (reached < ratio && high < (std::size_t{1} << 24)) {
    low = high;
    high *= 2;
    reached = ratio_at(high);
  }
  // If even stride 2^24 stays below the ratio, low equals high, so the bisection is skipped and
  // the largest stride is used.
  if (reached < ratio) low = high;  // noise-free text is still below the ratio
  // Bisection stops once the gap is at most a sixteenth of `low`. With low 96 and high 100, 4 * 16
  // = 64 ≤ 96, so it ends there.
  while (high - low > 1 && (high - low) * 16 > low) {
    const std::size_t middle = low + (high - low) / 2;
    if (ratio_at(middle) < ratio) low = middle;
    else high = middle;
  }
  const double achieved = ratio_at(low);
  // The length is the achieved ratio times the wanted compressed size, capped at max_bytes. A
  // ratio of 190 with 2,050,000 gives 389,500,000.
  return {std::min(max_bytes, static_cast<std::size_t>(achieved * static_cast<double>(deflated))), low};
}

}  // namespace hostile
