#include "catalog/xlsx/cell_styles.hpp"

#include <algorithm>

#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

bool is_builtin_date_time_format(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
         (id >= 71 && id <= 81);
}

bool is_date_time_format_code(std::string_view code) {
  // Only the first section decides; later ones format negatives, zero and text.
  bool in_quotes = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quotes) {
      if (c == '"') in_quotes = false;
      continue;
    }
    switch (c) {
      case '"': in_quotes = true; break;
      case '\\':
      case '_':
      case '*': ++i; break;  // the next character is literal, a width or a fill
      case ';': return false;
      case '[': {
        const auto close = code.find(']', i);
        if (close == std::string_view::npos) return false;
        const auto inside = code.substr(i + 1, close - i - 1);
        if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
        i = close;
        break;
      }
      case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
      case 'h': case 'H': case 's': case 'S': return true;
      case 'e': case 'E': break;  // an exponent, not an era
      default: break;
    }
  }
  return false;
}

class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(CellStyles& styles) : styles_(styles) {}

  void start(std::string_view name, const char** attributes) {
    if (name == "numFmt") {
      const auto id = number_attribute(attributes, "numFmtId");
      const char* code = attribute(attributes, "formatCode");
      if (custom_.size() >= kMaxStyles) return fail("too many number formats");
      if (id && code) custom_.push_back({*id, is_date_time_format_code(code)});
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      if (xf_formats_.size() >= kMaxStyles) return fail("too many cell styles");
      xf_formats_.push_back(number_attribute(attributes, "numFmtId").value_or(0));
    }
  }
  void end(std::string_view name) {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }
  void text(std::string_view) {}

  // Custom codes may be listed after the styles that use them; decide once all are read. A code
  // defined twice counts as its last definition.
  void finish() {
    std::stable_sort(custom_.begin(), custom_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    styles_.date_time_.reserve(xf_formats_.size());
    for (const auto id : xf_formats_) {
      auto custom = std::upper_bound(custom_.begin(), custom_.end(), id,
                                     [](std::uint32_t value, const auto& format) { return value < format.first; });
      const bool defined = custom != custom_.begin() && (--custom)->first == id;
      styles_.date_time_.push_back(defined ? custom->second : is_builtin_date_time_format(id));
    }
  }

 private:
  static constexpr std::size_t kMaxStyles = 1u << 20;
  CellStyles& styles_;
  // A sorted list rather than a hash map: a styles part may define millions of codes.
  std::vector<std::pair<std::uint32_t, bool>> custom_;
  std::vector<std::uint32_t> xf_formats_;
  bool in_cell_xfs_ = false;
};

std::expected<CellStyles, std::string> CellStyles::read(ZipArchive& archive, std::string_view part,
                                                        MemoryBudget& budget) {
  CellStyles styles;
  StylesHandler handler(styles);
  if (auto parsed = parse_part(archive, part, handler, budget); !parsed) return std::unexpected(parsed.error());
  handler.finish();
  return styles;
}

}  // namespace quorvane::xlsx
