#include "catalog/xlsx/shared_strings.hpp"

#include <algorithm>

#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(SharedStrings& table, std::string& texts, std::uint64_t part_bytes, TextBudget& budget)
      : table_(table), texts_(texts), part_bytes_(part_bytes), budget_(budget) {}

  void start(std::string_view name, const char**) {
    if (name == "t") {
      if (in_item_ && phonetic_depth_ == 0) in_text_ = true;
    } else if (name == "si") {
      in_item_ = true;
      item_start_ = texts_.size();
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "sst") {
      reserve();
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      in_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      if (table_.spans_.size() >= SharedStrings::kMaxCount) return refuse("too many shared strings");
      decode_escapes(texts_, item_start_);
      if (!budget_.spend(TextBudget::kSharedStringCost)) return refuse(budget_.exceeded());
      table_.spans_.emplace_back(static_cast<std::uint32_t>(item_start_),
                                 static_cast<std::uint32_t>(texts_.size() - item_start_));
    }
  }

  void text(std::string_view chunk) {
    if (!in_text_) return;
    if (!budget_.spend(chunk.size())) return refuse(budget_.exceeded());
    texts_.append(chunk);
  }

 private:
  // The texts never exceed the part's own size (nor the budget), and items of the form <si></si>
  // or longer never outnumber a ninth of it. Reserving that avoids regrowing a large buffer, which
  // would copy it and touch twice its memory; pages never written stay unresident.
  void reserve() {
    const std::uint64_t room = budget_.limit - std::min(budget_.limit, budget_.used);
    texts_.reserve(std::min(part_bytes_, room));
    table_.spans_.reserve(std::min<std::uint64_t>(std::min(part_bytes_ / 9, room / TextBudget::kSharedStringCost),
                                                  SharedStrings::kMaxCount));
  }

  SharedStrings& table_;
  std::string& texts_;
  std::uint64_t part_bytes_;
  TextBudget& budget_;
  std::size_t item_start_ = 0;
  int phonetic_depth_ = 0;
  bool in_item_ = false;
  bool in_text_ = false;
};

std::expected<SharedStrings, std::string> SharedStrings::read(ZipArchive& archive, std::string_view part,
                                                              TextBudget& budget) {
  SharedStrings table;
  std::string texts;
  auto entry = archive.open_entry(part);
  if (!entry) return std::unexpected(entry.error());
  SharedStringsHandler handler(table, texts, entry->declared_size(), budget);
  auto parser = detail::make_parser(part, handler);
  if (!parser) return std::unexpected(parser.error());
  XML_SetElementHandler(parser->get(), detail::on_start<SharedStringsHandler>, detail::on_end<SharedStringsHandler>);
  XML_SetCharacterDataHandler(parser->get(), detail::on_text<SharedStringsHandler>);
  if (auto fed = detail::feed(parser->get(), handler, *entry, part); !fed) return std::unexpected(fed.error());
  table.texts_ = std::make_shared<const std::string>(std::move(texts));
  return table;
}

}  // namespace quorvane::xlsx
