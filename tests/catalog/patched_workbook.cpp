/*
 * Edits the zip parts of an xlsx workbook in place through libzip. read_part returns a part's text
 * and replace_part writes a new text back. add_cells and replace_cell work on sheet XML by plain
 * string search: each reads the part, splices text into it and calls replace_part. Every call
 * reopens the archive, so each edit rewrites the file, and any failure throws std::runtime_error.
 */
#include "patched_workbook.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace quorvane::testing {

namespace {

// zip_discard drops the archive without writing it, so a throw before zip_close leaves the file as
// it was.
struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, Discard>;

ArchivePtr open_archive(const std::filesystem::path& workbook) {
  int code = 0;
  ArchivePtr archive(zip_open(workbook.c_str(), 0, &code));
  if (!archive) throw std::runtime_error("cannot open " + workbook.string());
  return archive;
}

zip_uint64_t locate(zip_t* archive, const std::string& part) {
  const zip_int64_t index = zip_name_locate(archive, part.c_str(), 0);
  if (index < 0) throw std::runtime_error("no part " + part);
  return static_cast<zip_uint64_t>(index);
}

}  // namespace

std::string read_part(const std::filesystem::path& workbook, const std::string& part) {
  auto archive = open_archive(workbook);
  const zip_uint64_t index = locate(archive.get(), part);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), index, 0, &stat) != 0) throw std::runtime_error("cannot stat " + part);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive.get(), index, 0), zip_fclose);
  if (!file) throw std::runtime_error("cannot open " + part);
  // The buffer takes the part's uncompressed size from zip_stat_index, and a read that returns
  // fewer bytes throws.
  std::string text(stat.size, '\0');
  if (zip_fread(file.get(), text.data(), text.size()) != static_cast<zip_int64_t>(text.size())) {
    throw std::runtime_error("cannot read " + part);
  }
  return text;
}

void replace_part(const std::filesystem::path& workbook, const std::string& part, const std::string& text) {
  auto archive = open_archive(workbook);
  const zip_uint64_t index = locate(archive.get(), part);
  zip_source_t* source = zip_source_buffer(archive.get(), text.data(), text.size(), 0);
  if (!source) throw std::runtime_error("zip_source_buffer failed");
  // On failure the source still belongs to the caller and is freed here; on success the archive
  // owns it.
  if (zip_file_replace(archive.get(), index, source, 0) != 0) {
    zip_source_free(source);
    throw std::runtime_error("cannot replace " + part);
  }
  zip_set_file_compression(archive.get(), index, ZIP_CM_DEFLATE, 6);
  // The text must live until the archive is written.
  if (zip_close(archive.get()) != 0) throw std::runtime_error(std::string("zip_close: ") + zip_strerror(archive.get()));
  (void)archive.release();
}

void add_cells(const std::filesystem::path& workbook, const std::string& part, std::uint32_t row,
               const std::string& cells) {
  std::string xml = read_part(workbook, part);
  const std::string open = "<row r=\"" + std::to_string(row) + "\"";
  if (const auto at = xml.find(open); at != std::string::npos) {
    xml.insert(xml.find("</row>", at), cells);
  } else {
    // Before the first row further down, or at the end of the sheet data.
    std::size_t insert = xml.find("</sheetData>");
    // The number after `<row r="` (8 characters) is read up to the quote. The new row goes before
    // the first row numbered higher, so rows stay in order: with rows 2 and 5, row 3 goes before
    // row 5.
    for (std::size_t next = xml.find("<row r=\""); next != std::string::npos; next = xml.find("<row r=\"", next + 1)) {
      if (std::stoul(xml.substr(next + 8)) > row) {
        insert = next;
        break;
      }
    }
    if (insert == std::string::npos) throw std::runtime_error(part + " has no sheet data");
    xml.insert(insert, open + ">" + cells + "</row>");
  }
  replace_part(workbook, part, xml);
}

void replace_cell(const std::filesystem::path& workbook, const std::string& part, const std::string& reference,
                  const std::string& cell) {
  std::string xml = read_part(workbook, part);
  // The closing quote in the search keeps B1 from matching B10.
  const auto start = xml.find("<c r=\"" + reference + "\"");
  if (start == std::string::npos) throw std::runtime_error(part + " has no cell " + reference);
  const auto close = xml.find('>', start);
  // A self-closing cell ends just after its '>'; otherwise the element runs through the next
  // "</c>", which is 4 characters.
  const auto end = xml[close - 1] == '/' ? close + 1 : xml.find("</c>", close) + 4;
  xml.replace(start, end - start, cell);
  replace_part(workbook, part, xml);
}

}  // namespace quorvane::testing
