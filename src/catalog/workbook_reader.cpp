#include "catalog/workbook_reader.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "catalog/xlsx/workbook.hpp"
#include "base/utf8.hpp"

namespace quorvane {

namespace {

// An unsigned 8-bit decimal: an optional "+", one or more ASCII digits, at most 255.
std::optional<std::uint8_t> parse_level_or_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// The key of a module name ending in L{level}-{index}: the last upper-case L, then the first
// hyphen after it.
std::optional<ModuleKey> module_key_of(std::string_view name) {
  const auto l = name.rfind('L');
  if (l == std::string_view::npos) return std::nullopt;
  const auto after_l = name.substr(l + 1);
  const auto hyphen = after_l.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const auto level = parse_level_or_index(after_l.substr(0, hyphen));
  const auto index = parse_level_or_index(after_l.substr(hyphen + 1));
  if (!level || !index) return std::nullopt;
  return ModuleKey{*level, *index};
}

class SubjectRows final : public xlsx::RowSink {
 public:
  PromptCatalog::SubjectMap subjects;

  void expect_rows(std::size_t rows) override { subjects.reserve(rows); }
  void reset() override { subjects = {}; }
  std::uint32_t columns_read() const override { return 0b11; }  // name and body
  bool needs_first_column() const override { return true; }  // a row without a name is skipped
  void row(const xlsx::SheetRow& row) override {
    std::string name = cell_text(row.cell(0));
    if (name.empty()) return;
    std::string body = cell_text(row.cell(1));
    if (body.empty()) return;
    const std::uint32_t number = row.number();
    subjects.insert_or_assign(number, SubjectEntry{std::move(name), std::move(body), number});
  }
};

class ModuleRows final : public xlsx::RowSink {
 public:
  PromptCatalog::ModuleMap entries;

  // Keys are pairs of bytes, so a sheet never holds more than 65536 entries.
  void expect_rows(std::size_t rows) override { entries.reserve(std::min<std::size_t>(rows, 1u << 16)); }
  void reset() override { entries = {}; }
  std::uint32_t columns_read() const override { return 0b1101; }  // name, status and prompt
  bool needs_first_column() const override { return true; }  // a row without a name is skipped
  void row(const xlsx::SheetRow& row) override {
    std::string name = cell_text(row.cell(0));
    if (name.empty()) return;
    const auto key = module_key_of(name);
    if (!key) return;
    std::string status = cell_text(row.cell(2));
    std::string prompt = cell_text(row.cell(3));
    if (prompt.empty()) return;
    entries.insert_or_assign(*key, ModuleEntry{std::move(name), std::move(status), std::move(prompt), key->level,
                                               key->index});
  }
};

AppError sheet_error(std::string_view sheet, const std::string& reason) {
  return AppError::catalog(std::string(sheet) + " sheet: " + reason);
}

}  // namespace

Result<PromptCatalog::ModuleMap> load_module_sheet(xlsx::Workbook& workbook, ModuleKind kind) {
  ModuleRows rows;
  if (auto read = workbook.read_sheet(module_sheet_name(kind), rows); !read) {
    return std::unexpected(sheet_error(module_sheet_name(kind), read.error()));
  }
  return std::move(rows.entries);
}

Result<PromptCatalog> load_catalog(const std::filesystem::path& path) {
  const auto open_error = [&](std::string_view reason) {
    return AppError::catalog("failed to open workbook " + path_text(path) + ": " + std::string(reason));
  };
  // The file system would read the path only up to the NUL and open another file.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(open_error("the path holds a NUL character"));
  }
  auto workbook = xlsx::Workbook::open(path);
  if (!workbook) return std::unexpected(open_error(workbook.error()));
  SubjectRows subjects;
  if (!workbook->read_sheet("Subjects", subjects)) {
    subjects.reset();
    if (auto read = workbook->read_sheet("Maidens", subjects); !read) {
      return std::unexpected(sheet_error("Subjects", read.error()));
    }
  }
  std::array<PromptCatalog::ModuleMap, 4> modules;
  for (const auto kind : kModuleKinds) {
    auto entries = load_module_sheet(*workbook, kind);
    if (!entries) return std::unexpected(entries.error());
    modules[kind_position(kind)].swap(*entries);
  }
  if (subjects.subjects.empty()) {
    return std::unexpected(AppError::catalog("workbook has no subjects \u2014 is this a valid prompt archive?"));
  }
  return PromptCatalog(std::move(subjects.subjects), std::move(modules));
}

}  // namespace quorvane
