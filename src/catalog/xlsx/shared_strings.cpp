#include "catalog/xlsx/shared_strings.hpp"

#include <algorithm>

#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/text_buffer.hpp"
#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(SharedStrings& table, std::uint64_t part_bytes, TextBudget& budget)
      : table_(table), part_bytes_(part_bytes), budget_(budget) {}

  void start(std::string_view name, const char**) {
    if (name == "t") {
      if (in_item_ && phonetic_depth_ == 0) in_text_ = true;
    } else if (name == "si") {
      in_item_ = true;
      item_.clear(kAdoptedItemBytes);
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "sst") {
      // Items of the form <si></si> or longer never outnumber a ninth of the part.
      const std::uint64_t room = budget_.limit - std::min(budget_.limit, budget_.used);
      table_.items_.reserve(std::min<std::uint64_t>(std::min(part_bytes_ / 9, room / TextBudget::kSharedStringCost),
                                                    SharedStrings::kMaxCount));
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      in_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      if (table_.items_.size() >= SharedStrings::kMaxCount) return refuse("too many shared strings");
      item_.truncate(decode_escapes(item_.data(), item_.size()));
      if (!budget_.spend(item_.size() + TextBudget::kSharedStringCost)) return refuse(budget_.exceeded());
      if (item_.size() < kAdoptedItemBytes) {
        table_.items_.push_back(table_.texts_.add(item_.view()));
        item_.clear(kAdoptedItemBytes);
      } else {
        // A long item stays where it was gathered rather than being held twice while copied.
        const std::string_view text = item_.view();
        table_.texts_.adopt(item_.take());
        table_.items_.push_back(text);
      }
    }
  }

  void text(std::string_view chunk) {
    if (!in_text_) return;
    if (!budget_.fits(item_.size() + chunk.size())) return refuse(budget_.exceeded());
    if (!item_.append(chunk)) return refuse("out of memory");
  }

 private:
  // Shorter items are copied into the table's blocks; the copy costs less than the room a
  // buffer of their own would waste.
  static constexpr std::size_t kAdoptedItemBytes = 1u << 20;

  SharedStrings& table_;
  std::uint64_t part_bytes_;
  TextBudget& budget_;
  TextBuffer item_;
  int phonetic_depth_ = 0;
  bool in_item_ = false;
  bool in_text_ = false;
};

std::expected<SharedStrings, std::string> SharedStrings::read(ZipArchive& archive, std::string_view part,
                                                              TextBudget& budget) {
  SharedStrings table;
  auto entry = archive.open_entry(part);
  if (!entry) return std::unexpected(entry.error());
  SharedStringsHandler handler(table, entry->declared_size(), budget);
  auto parser = detail::make_parser(part, handler);
  if (!parser) return std::unexpected(parser.error());
  XML_SetElementHandler(parser->get(), detail::on_start<SharedStringsHandler>, detail::on_end<SharedStringsHandler>);
  XML_SetCharacterDataHandler(parser->get(), detail::on_text<SharedStringsHandler>);
  if (auto fed = detail::feed(parser->get(), handler, *entry, part); !fed) return std::unexpected(fed.error());
  return table;
}

}  // namespace quorvane::xlsx
