/*
 * Turns a parsed query into a composed prompt. The subject row is first checked against the
 * catalog's subject row range, and each module reference against its kind's level and index
 * extremes. Only then are the subject and the entries looked up, with their texts copied into
 * parts. Because of this order, a number outside every entry gets a range message rather than a
 * not-found one. The prompt joins the parts' texts, and the query is rebuilt in canonical form.
 */
#include "compose/composer.hpp"

#include <array>
#include <charconv>

#include "catalog/lookups.hpp"
#include "query/parse_query.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kSubjectPartKind = "subject";

// A uint64 has at most 20 decimal digits, so 24 chars always suffice and to_chars cannot fail
// here.
void append_decimal(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), end);
}

// Inclusive range with an en dash: range_text(2, 40) gives "2–40".
std::string range_text(std::uint64_t low, std::uint64_t high) {
  std::string out;
  append_decimal(out, low);
  out += "\u2013";
  append_decimal(out, high);
  return out;
}

// The range test of one reference: the kind must have entries and both numbers must lie within
// the kind's level and index extremes. A pair inside both may still be missing; the lookup says so.
Result<void> check_module_range(const PromptCatalog& catalog, const ModuleRef& ref) {
  // The range is empty when the kind has no entries at all, and that case gets its own error code.
  const auto& range = catalog.ranges().module(ref.slot);
  if (!range) {
    return std::unexpected(invalid_input_owned(
        "entry_not_found", std::string(module_sheet_name(ref.slot)) + " sheet has no entries in the loaded archive"));
  }
  if (ref.level < range->minLevel || ref.level > range->maxLevel) {
    return std::unexpected(invalid_input_owned(
        "level_out_of_range", std::string(fmt_module_kind(ref.slot)) + " level must be " +
                                  range_text(range->minLevel, range->maxLevel) + " (got " +
                                  std::to_string(ref.level) + ")"));
  }
  if (ref.index < range->minIndex || ref.index > range->maxIndex) {
    return std::unexpected(invalid_input_owned(
        "index_out_of_range", std::string(fmt_module_kind(ref.slot)) + " index must be " +
                                  range_text(range->minIndex, range->maxIndex) + " (got " +
                                  std::to_string(ref.index) + ")"));
  }
  return {};
}

std::string subject_label(const SubjectEntry& subject) {
  std::string label = "Subject row ";
  label.reserve(label.size() + 12 + subject.name.size() + 3);
  append_decimal(label, subject.row);
  label += " (";
  label += subject.name;
  label += ')';
  return label;
}

// Normalises the typed form: "0007 1/05" parses to row 7 and module (1, 5), and comes out here as
// "7 1lvl5".
std::string canonical_query(const ParsedQuery& query) {
  std::string out;
  out.reserve(11 + query.modules.size() * 10);
  append_decimal(out, query.subject_row);
  for (const auto& ref : query.modules) {
    out += ' ';
    append_decimal(out, ref.level);
    out += "lvl";
    append_decimal(out, ref.index);
  }
  return out;
}

std::string join_texts(const std::vector<PromptPart>& parts) {
  // One space between each pair of parts. compose_prompt always pushes the subject part first, so
  // the subtraction cannot wrap.
  std::size_t size = parts.size() - 1;
  for (const auto& part : parts) size += part.text.size();
  std::string prompt;
  prompt.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) prompt += ' ';
    prompt += parts[i].text;
  }
  return prompt;
}

}  // namespace

Result<ComposeResult> compose_from_query(const PromptCatalog& catalog, std::string_view query) {
  const auto parsed = parse_query(query);
  if (!parsed) return std::unexpected(parsed.error());
  return compose_prompt(catalog, *parsed);
}

Result<ComposeResult> compose_prompt(const PromptCatalog& catalog, const ParsedQuery& query) {
  const RowRange rows = catalog.ranges().subjects;
  // With subjects on rows 2 to 40, row 41 fails as "subject row 41 is outside archive range 2–40".
  if (query.subject_row < rows.minRow || query.subject_row > rows.maxRow) {
    return std::unexpected(invalid_input_owned(
        "subject_out_of_range", "subject row " + std::to_string(query.subject_row) + " is outside archive range " +
                                    range_text(rows.minRow, rows.maxRow)));
  }
  for (const auto& ref : query.modules) {
    if (auto checked = check_module_range(catalog, ref); !checked) return std::unexpected(std::move(checked.error()));
  }

  // A row inside the range can still be absent; find_subject reports that case.
  const auto subject = find_subject(catalog, query.subject_row);
  if (!subject) return std::unexpected(subject.error());

  ComposeResult result;
  result.parts.reserve(1 + query.modules.size());
  result.parts.push_back(PromptPart{std::string(kSubjectPartKind), subject_label(**subject),
                                    std::string((*subject)->body)});
  // Parts follow query order, and the first missing entry ends the call with its lookup error.
  for (const auto& ref : query.modules) {
    const auto entry = find_module_entry(catalog, ref.slot, ref.level, ref.index);
    if (!entry) return std::unexpected(entry.error());
    result.parts.push_back(PromptPart{std::string(module_part_kind(ref.slot)), std::string((*entry)->name),
                                      std::string((*entry)->prompt)});
  }
  result.prompt = join_texts(result.parts);
  result.query = canonical_query(query);
  return result;
}

}  // namespace quorvane
