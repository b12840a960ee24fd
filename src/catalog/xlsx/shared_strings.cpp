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

  void start(std::string_view name, const char** attributes) {
    if (name == "t") {
      if (in_item_ && phonetic_depth_ == 0) {
        in_text_ = true;
        text_start_ = item_.size();
      }
    } else if (name == "si") {
      in_item_ = true;
      item_.clear(kAdoptedItemBytes);
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "sst") {
      // The count the table declares saves growing it, when it is believed: items of the form
      // <si></si> or longer never outnumber a ninth of the part, and the room must fit the budget.
      if (const auto count = number_attribute(attributes, "uniqueCount")) {
        const std::uint64_t declared =
            std::min({std::uint64_t{*count}, part_bytes_ / 9, std::uint64_t{SharedStrings::kMaxCount}});
        if (declared > 0 && budget_.fits(declared * kSlotBytes)) (void)grow_table(declared);
      }
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      // Each run is escaped on its own: an escape split over two runs is literal text.
      if (in_text_) item_.truncate(decode_escapes(item_.data(), item_.size(), text_start_));
      in_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      if (table_.items_.size() >= SharedStrings::kMaxCount) return refuse("too many shared strings");
      if (!room_for_item() || !table_.memos_.grow(MemoryBudget::kSharedStringCost)) {
        return refuse(budget_.exceeded());
      }
      const auto length = static_cast<std::uint32_t>(item_.size());
      if (item_.size() < kAdoptedItemBytes) {
        const auto copy = table_.texts_.add(item_.view());
        if (!copy) return refuse(budget_.refusal());
        const auto offset =
            copy->text.empty() ? 0 : static_cast<std::uint32_t>(copy->text.data() - table_.texts_.block_data(copy->block));
        table_.items_.push_back({copy->block, offset, length});
        item_.clear(kAdoptedItemBytes);
      } else {
        // A long item stays where it was gathered rather than being held twice while copied.
        item_.shrink_to_fit();
        table_.items_.push_back({table_.texts_.adopt(item_.take()), 0, length});
      }
    }
  }

  void text(std::string_view chunk) {
    if (!in_text_) return;
    if (item_.size() + chunk.size() > kMaxItemBytes) return refuse("a shared string passes 4 GiB");
    if (!item_.append(chunk)) return refuse(budget_.refusal());
  }

 private:
  // Shorter items are copied into the table's blocks; the copy costs less than the room a
  // buffer of their own would waste.
  static constexpr std::size_t kAdoptedItemBytes = 1u << 20;

  static constexpr std::uint64_t kSlotBytes = sizeof(SharedStrings::Item);
  // A cell holds 32,767 characters at most; the table addresses its texts in 32 bits.
  static constexpr std::uint64_t kMaxItemBytes = 0xFFFF'FFFFu;

  // Room in the table for one more item. The table's storage is charged as it grows, the old and
  // the new together while the items move; near the limit it grows halfway into the room left,
  // so an item the budget can hold is never refused for slack.
  bool room_for_item() {
    const std::uint64_t held = table_.items_.capacity();
    if (table_.items_.size() < held) return true;
    std::uint64_t count = std::max<std::uint64_t>(held * 2, 1024);
    if (!budget_.fits(count * kSlotBytes)) {
      const std::uint64_t affordable = budget_.room() / kSlotBytes;
      count = held + std::max<std::uint64_t>((affordable - std::min(affordable, held)) / 2, 1);
    }
    return grow_table(count);
  }

  bool grow_table(std::uint64_t count) {
    const std::uint64_t held = table_.items_.capacity();
    if (count <= held) return true;
    if (!table_.slots_.resize((held + count) * kSlotBytes)) return false;
    table_.items_.reserve(count);
    // What the table now holds, the old storage having gone.
    (void)table_.slots_.resize(table_.items_.capacity() * kSlotBytes);
    return true;
  }

  SharedStrings& table_;
  std::uint64_t part_bytes_;
  MemoryBudget& budget_;
  TextBuffer item_;
  std::size_t text_start_ = 0;  // where the current run's text begins in item_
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
