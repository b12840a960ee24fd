#include "catalog/xlsx/shared_strings.hpp"

#include <algorithm>
#include <charconv>

#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(SharedStrings& table, std::uint64_t part_bytes) : table_(table), part_bytes_(part_bytes) {}

  void start(std::string_view name, const char** attributes) {
    if (name == "t") {
      if (in_item_ && phonetic_depth_ == 0) in_text_ = true;
    } else if (name == "si") {
      in_item_ = true;
      item_start_ = table_.texts_.size();
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "sst") {
      reserve(attributes);
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      in_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      if (table_.spans_.size() >= SharedStrings::kMaxCount) return fail("too many shared strings");
      decode_escapes(table_.texts_, item_start_);
      table_.spans_.emplace_back(static_cast<std::uint32_t>(item_start_),
                                 static_cast<std::uint32_t>(table_.texts_.size() - item_start_));
    }
  }

  void text(std::string_view chunk) {
    if (in_text_) table_.texts_.append(chunk);
  }

 private:
  // The texts never exceed the part's own size, so reserving that avoids regrowing a large
  // buffer (which would briefly need twice its memory); untouched pages stay unresident.
  void reserve(const char** attributes) {
    table_.texts_.reserve(part_bytes_);
    std::uint64_t count = 0;
    if (const char* unique = attribute(attributes, "uniqueCount")) {
      std::from_chars(unique, unique + std::char_traits<char>::length(unique), count);
    }
    // Each item takes at least nine bytes of XML (<si></si>), so a larger count is a lie.
    count = std::min<std::uint64_t>({count, part_bytes_ / 9, SharedStrings::kMaxCount});
    table_.spans_.reserve(count);
  }

  SharedStrings& table_;
  std::uint64_t part_bytes_;
  std::size_t item_start_ = 0;
  int phonetic_depth_ = 0;
  bool in_item_ = false;
  bool in_text_ = false;
};

std::expected<SharedStrings, std::string> SharedStrings::read(ZipArchive& archive, std::string_view part) {
  SharedStrings table;
  auto entry = archive.open_entry(part);
  if (!entry) return std::unexpected(entry.error());
  SharedStringsHandler handler(table, entry->declared_size());
  auto parser = detail::make_parser(part, handler);
  if (!parser) return std::unexpected(parser.error());
  XML_SetElementHandler(parser->get(), detail::on_start<SharedStringsHandler>, detail::on_end<SharedStringsHandler>);
  XML_SetCharacterDataHandler(parser->get(), detail::on_text<SharedStringsHandler>);
  if (auto fed = detail::feed(parser->get(), handler, *entry, part); !fed) return std::unexpected(fed.error());
  return table;
}

}  // namespace quorvane::xlsx
