#include "catalog/xlsx/shared_strings.hpp"

#include <algorithm>

#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/text_buffer.hpp"
#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(SharedStrings& table, std::uint64_t part_bytes, MemoryBudget& budget)
      : table_(table), part_bytes_(part_bytes), budget_(budget), item_(budget) {}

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
      table_.items_.reserve(std::min<std::uint64_t>(
          std::min(part_bytes_ / 9, budget_.room() / MemoryBudget::kSharedStringCost), SharedStrings::kMaxCount));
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
      if (!budget_.charge(MemoryBudget::kSharedStringCost)) return refuse(budget_.exceeded());
      if (item_.size() < kAdoptedItemBytes) {
        const auto copy = table_.texts_.add(item_.view());
        if (!copy) return refuse(budget_.refusal());
        table_.items_.push_back(*copy);
        item_.clear(kAdoptedItemBytes);
      } else {
        // A long item stays where it was gathered rather than being held twice while copied.
        item_.shrink_to_fit();
        const std::string_view text = item_.view();
        table_.texts_.adopt(item_.take());
        table_.items_.push_back(text);
      }
    }
  }

  void text(std::string_view chunk) {
    if (!in_text_) return;
    if (!item_.append(chunk)) return refuse(budget_.refusal());
  }

 private:
  // Shorter items are copied into the table's blocks; the copy costs less than the room a
  // buffer of their own would waste.
  static constexpr std::size_t kAdoptedItemBytes = 1u << 20;

  SharedStrings& table_;
  std::uint64_t part_bytes_;
  MemoryBudget& budget_;
  TextBuffer item_;
  int phonetic_depth_ = 0;
  bool in_item_ = false;
  bool in_text_ = false;
};

std::expected<SharedStrings, std::string> SharedStrings::read(ZipArchive& archive, std::string_view part,
                                                              MemoryBudget& budget) {
  SharedStrings table(budget);
  auto entry = archive.open_entry(part);
  if (!entry) return std::unexpected(entry.error());
  SharedStringsHandler handler(table, entry->declared_size(), budget);
  if (auto parsed = parse_entry(*entry, part, handler, budget); !parsed) return std::unexpected(parsed.error());
  return table;
}

}  // namespace quorvane::xlsx
