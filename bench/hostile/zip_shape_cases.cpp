#include "zip_shape_cases.hpp"

#include <string>
#include <vector>

#include "catalog/xlsx/zip_archive.hpp"
#include "package_writer.hpp"
#include "zip_bytes.hpp"

namespace hostile {

namespace {

using quorvane::testing::ZipDirectory;
using quorvane::testing::ZipPart;

constexpr std::size_t kMaxFileBytes = 2'000'000;

// The parts of the five-sheet skeleton, deflated.
std::vector<ZipPart> skeleton_parts(const std::filesystem::path& path) {
  const std::filesystem::path scratch = path.string() + ".skeleton";
  write_package(scratch, archive_skeleton());
  const auto read = quorvane::testing::read_parts(scratch);
  std::filesystem::remove(scratch);
  std::vector<ZipPart> parts;
  for (const auto& [name, text] : read) parts.push_back(quorvane::testing::deflated_part(name, text));
  return parts;
}

double bzip2_ratio(std::string_view bytes) {
  const auto part = quorvane::testing::bzip2_part("sample", bytes);
  return static_cast<double>(bytes.size()) / static_cast<double>(part.data.size());
}

// Subject rows whose two cells carry a dozen attributes each, one of them noise every `stride`
// cells: text that costs the parser little per byte.
std::string attribute_rows(std::size_t bytes, std::size_t stride) {
  std::mt19937_64 random(11);
  std::string xml;
  xml.reserve(bytes + 4096);
  for (std::size_t row = 2, cell = 0; xml.size() < bytes && row <= 1'000'000; ++row) {
    const std::string number = std::to_string(row);
    xml += "<row r=\"" + number + "\">";
    for (const char* column : {"A", "B"}) {
      xml += std::string("<c r=\"") + column + number + "\" t=\"inlineStr\"";
      for (int attribute = 0; attribute < 12; ++attribute, ++cell) {
        xml += " v" + std::to_string(attribute) + "=\"" + (cell % stride == 0 ? noise(random, 6) : "value") + "\"";
      }
      xml += "><is><t>n</t></is></c>";
    }
    xml += "</row>";
  }
  return xml;
}

// Two-byte blocks whose share of libzip's name hash (h * 33 + byte, twice) is the same whatever
// came before: names made of `blocks` of them all share one hash value, and one slot of its table.
std::string colliding_name(std::size_t number, int blocks) {
  std::string name;
  for (int block = 0; block < blocks; ++block) name += ((number >> block) & 1u) != 0 ? "FY" : "Ez";
  return name;
}

std::vector<std::string> names_sharing_one_hash(std::size_t count, int blocks) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(colliding_name(i, blocks));
  return names;
}

constexpr std::size_t kManyNames = 70'000;
constexpr int kBlocksForMany = 17;  // 131,072 names

}  // namespace

void bzip2_sheet(const std::filesystem::path& path) {
  auto parts = skeleton_parts(path);
  const double ratio = 0.95 * static_cast<double>(quorvane::xlsx::ZipLimits{}.max_ratio);
  const Fill fill = fill_for(attribute_rows, ratio, 2'050'000, 400u << 20, bzip2_ratio);
  for (auto& part : parts) {
    if (part.name != "xl/worksheets/sheet1.xml") continue;
    part = quorvane::testing::bzip2_part(part.name, sheet_xml(header_row(2) + attribute_rows(fill.bytes, fill.stride)));
  }
  quorvane::testing::write_zip(path, parts);
}

void colliding_names(const std::filesystem::path& path) {
  const auto parts = skeleton_parts(path);
  // As many as the file holds under 2 MB: each takes a directory entry of 46 bytes and its name.
  constexpr int kBlocks = 15;
  const std::size_t room = kMaxFileBytes - 1'000 - quorvane::testing::zip_bytes(parts).size();
  quorvane::testing::write_zip(path, parts, {.more_names = names_sharing_one_hash(room / (46 + 2 * kBlocks), kBlocks)});
}

void colliding_names_zip64(const std::filesystem::path& path) {
  quorvane::testing::write_zip(path, skeleton_parts(path),
                               {.more_names = names_sharing_one_hash(kManyNames, kBlocksForMany), .zip64 = true});
}

void wrapped_entry_count(const std::filesystem::path& path) {
  const auto parts = skeleton_parts(path);
  quorvane::testing::write_zip(path, parts,
                               {.more_names = names_sharing_one_hash(kManyNames, kBlocksForMany),
                                .declared_entries = (parts.size() + kManyNames) % 0x10000});
}

}  // namespace hostile
