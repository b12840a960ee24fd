/*
 * Looks entries up in a PromptCatalog and turns a miss into an invalid-input error whose text
 * names what was valid. The returned pointers point into the catalog's own maps. The serializers
 * write catalog counts and ranges as compact JSON by hand, each appending to `out` without
 * clearing it, with keys in a fixed order.
 */
#include "catalog/lookups.hpp"

#include <array>
#include <charconv>

namespace quorvane {

// On a miss the message quotes the catalog's subject row range. For example, row 7 in a catalog of
// rows 2 to 40 gives "subject row 7 not found (valid Excel rows: 2–40)" with an en dash.
Result<const SubjectEntry*> find_subject(const PromptCatalog& catalog, std::uint32_t row) {
  const auto& subjects = catalog.subjects();
  if (const auto found = subjects.find(row); found != subjects.end()) return &found->second;
  // The catalog's row range is 2–2 when it has no subjects, as the message expects.
  const RowRange range = catalog.ranges().subjects;
  return std::unexpected(invalid_input_owned(
      "subject_out_of_range", "subject row " + std::to_string(row) + " not found (valid Excel rows: " +
                                  std::to_string(range.minRow) + "\u2013" + std::to_string(range.maxRow) + ")"));
}

Result<const ModuleEntry*> find_module_entry(const PromptCatalog& catalog, ModuleKind kind, std::uint8_t level,
                                             std::uint8_t index) {
  const auto& map = catalog.modules(kind);
  if (const auto found = map.find(ModuleKey{level, index}); found != map.end()) return &found->second;
  // Pads the index to two digits, so Pose level 3 index 5 reads "Pose L3-05 not found in Poses",
  // while index 12 stays "12".
  std::string padded_index = std::to_string(index);
  if (padded_index.size() < 2) padded_index.insert(0, 1, '0');
  std::string message(fmt_module_kind(kind));
  message += " L" + std::to_string(level) + "-" + padded_index + " not found in ";
  message += module_sheet_name(kind);
  return std::unexpected(invalid_input_owned("entry_not_found", std::move(message)));
}

CatalogRanges catalog_ranges(const PromptCatalog& catalog) { return catalog.ranges(); }

// Counts are the map sizes, one per kind in kind order.
CatalogCounts catalog_counts(const PromptCatalog& catalog) {
  return CatalogCounts{catalog.subjects().size(), catalog.modules(ModuleKind::Outfit).size(),
                       catalog.modules(ModuleKind::Pose).size(), catalog.modules(ModuleKind::Action).size(),
                       catalog.modules(ModuleKind::Scene).size()};
}

namespace {
// The 24-byte buffer holds the 20 digits of the largest uint64, so to_chars always has room.
void append_number(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), end);
}

// The uint8 range fields widen to uint64 here, so they print as numbers, not characters.
void append_member(std::string& out, std::string_view key_and_colon, std::uint64_t value) {
  out += key_and_colon;
  append_number(out, value);
}
}  // namespace

// Counts of 3, 0, 1, 2 and 0 give {"subjects":3,"outfits":0,"poses":1,"actions":2,"scenes":0}.
void serialize_catalog_counts(const CatalogCounts& c, std::string& out) {
  append_member(out, R"({"subjects":)", c.subjects);
  append_member(out, R"(,"outfits":)", c.outfits);
  append_member(out, R"(,"poses":)", c.poses);
  append_member(out, R"(,"actions":)", c.actions);
  append_member(out, R"(,"scenes":)", c.scenes);
  out += '}';
}

void serialize_row_range(const RowRange& r, std::string& out) {
  append_member(out, R"({"minRow":)", r.minRow);
  append_member(out, R"(,"maxRow":)", r.maxRow);
  out += '}';
}

void serialize_level_index_range(const LevelIndexRange& r, std::string& out) {
  append_member(out, R"({"minLevel":)", r.minLevel);
  append_member(out, R"(,"maxLevel":)", r.maxLevel);
  append_member(out, R"(,"minIndex":)", r.minIndex);
  append_member(out, R"(,"maxIndex":)", r.maxIndex);
  out += '}';
}

void serialize_catalog_ranges(const CatalogRanges& r, std::string& out) {
  out += R"({"subjects":)";
  serialize_row_range(r.subjects, out);
  constexpr std::array<std::string_view, 4> keys = {R"(,"outfits":)", R"(,"poses":)", R"(,"actions":)",
                                                    R"(,"scenes":)"};
  // `keys` is indexed by kind_position, so its order must follow kModuleKinds. A kind with no
  // entries has no range and prints null.
  for (const auto kind : kModuleKinds) {
    out += keys[kind_position(kind)];
    if (const auto& range = r.module(kind)) serialize_level_index_range(*range, out);
    else out += "null";
  }
  out += '}';
}

}  // namespace quorvane
