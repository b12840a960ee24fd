#include "catalog/workbook_reader.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "catalog/catalog_texts.hpp"
#include "catalog/xlsx/workbook.hpp"
#include "base/heap_release.hpp"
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
  explicit SubjectRows(CatalogTexts& texts) : texts_(texts) {}
  PromptCatalog::SubjectMap subjects;

  void expect_rows(std::size_t rows) override { texts_.make_ready(subjects, buckets_, rows); }
  void reset() override {
    subjects = {};
    entries_.release();
    buckets_.release();
  }
  std::uint32_t columns_read() const override { return 0b11; }  // name and body
  bool needs_first_column() const override { return true; }  // a row without a name is skipped
  bool row(const xlsx::SheetRow& row) override {
    const CellText name = texts_.read(row, 0);
    if (name.text.empty()) return true;
    const CellText body = texts_.read(row, 1);
    if (body.text.empty()) return true;
    auto kept_name = texts_.keep(name);
    auto kept_body = texts_.keep(body);
    if (!kept_name || !kept_body || !CatalogTexts::hold_entry(entries_)) return false;
    const std::uint32_t number = row.number();
    subjects.insert_or_assign(number, SubjectEntry{std::move(*kept_name), std::move(*kept_body), number});
    return true;
  }

 private:
  CatalogTexts& texts_;
  xlsx::BudgetCharge entries_ = texts_.new_charge();
  xlsx::BudgetCharge buckets_ = texts_.new_charge();  // the table made ready for a sheet's used range
};

// The module key of each shared string once worked out, shared by the module sheets: a name that
// thousands of rows share is parsed once, however long it is.
class SharedModuleKeys {
 public:
  explicit SharedModuleKeys(std::size_t shared_count) : shared_count_(shared_count) {}

  std::optional<ModuleKey> of(const CellText& name) {
    if (!name.shared_index) return module_key_of(name.text);
    // Paid for by the table: each shared string is spent with room for this memo.
    if (memo_.empty()) memo_.assign(shared_count_, kUnknown);
    std::uint32_t& memo = memo_[*name.shared_index];
    if (memo == kUnknown) {
      const auto key = module_key_of(name.text);
      memo = key ? (std::uint32_t{key->level} << 8) | key->index : kNone;
    }
    if (memo == kNone) return std::nullopt;
    return ModuleKey{static_cast<std::uint8_t>(memo >> 8), static_cast<std::uint8_t>(memo & 0xFF)};
  }

 private:
  static constexpr std::uint32_t kUnknown = ~std::uint32_t{0};
  static constexpr std::uint32_t kNone = 1u << 16;
  std::size_t shared_count_;
  std::vector<std::uint32_t> memo_;
};

class ModuleRows final : public xlsx::RowSink {
 public:
  ModuleRows(CatalogTexts& texts, SharedModuleKeys& keys) : texts_(texts), keys_(keys) {}
  PromptCatalog::ModuleMap entries;

  // Keys are pairs of bytes, so a sheet never holds more than 65536 entries.
  void expect_rows(std::size_t rows) override {
    texts_.make_ready(entries, buckets_, std::min<std::size_t>(rows, 1u << 16));
  }
  void reset() override {
    entries = {};
    entries_.release();
    buckets_.release();
  }
  std::uint32_t columns_read() const override { return 0b1101; }  // name, status and prompt
  bool needs_first_column() const override { return true; }  // a row without a name is skipped
  void hand_charges_to(xlsx::BudgetCharge& holder) {
    holder.absorb(std::move(entries_));
    holder.absorb(std::move(buckets_));
  }
  bool row(const xlsx::SheetRow& row) override {
    const CellText name = texts_.read(row, 0);
    if (name.text.empty()) return true;
    const auto key = keys_.of(name);
    if (!key) return true;
    const CellText status = texts_.read(row, 2);
    const CellText prompt = texts_.read(row, 3);
    if (prompt.text.empty()) return true;
    auto kept_name = texts_.keep(name);
    auto kept_status = texts_.keep(status);
    auto kept_prompt = texts_.keep(prompt);
    if (!kept_name || !kept_status || !kept_prompt) return false;
    if (!entries.contains(*key) && !CatalogTexts::hold_entry(entries_)) return false;
    entries.insert_or_assign(*key, ModuleEntry{std::move(*kept_name), std::move(*kept_status),
                                               std::move(*kept_prompt), key->level, key->index});
    return true;
  }

 private:
  CatalogTexts& texts_;
  SharedModuleKeys& keys_;
  xlsx::BudgetCharge entries_ = texts_.new_charge();
  xlsx::BudgetCharge buckets_ = texts_.new_charge();  // the table made ready for a sheet's used range
};

AppError sheet_error(std::string_view sheet, const std::string& reason) {
  return AppError::catalog(std::string(sheet) + " sheet: " + reason);
}

// The entries' charges go to `held`, which holds them as long as the entries are kept.
Result<PromptCatalog::ModuleMap> read_module_sheet(xlsx::Workbook& workbook, ModuleKind kind, CatalogTexts& texts,
                                                   SharedModuleKeys& keys, xlsx::BudgetCharge& held) {
  ModuleRows rows(texts, keys);
  if (auto read = workbook.read_sheet(module_sheet_name(kind), rows); !read) {
    return std::unexpected(sheet_error(module_sheet_name(kind), read.error()));
  }
  rows.hand_charges_to(held);
  return std::move(rows.entries);
}

Result<PromptCatalog> read_catalog(const std::filesystem::path& path, const xlsx::ZipLimits& zip,
                                   const xlsx::MemoryLimits& memory) {
  const auto open_error = [&](std::string_view reason) {
    return AppError::catalog("failed to open workbook " + path_text(path) + ": " + std::string(reason));
  };
  // The file system would read the path only up to the NUL and open another file.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(open_error("the path holds a NUL character"));
  }
  auto workbook = xlsx::Workbook::open(path, kArchiveSheets, zip, memory);
  if (!workbook) return std::unexpected(open_error(workbook.error()));
  CatalogTexts texts(workbook->shared_strings(), workbook->budget());
  SubjectRows subjects(texts);
  if (auto read = workbook->read_sheet("Subjects", subjects); !read) {
    // A workbook refused for what it would cost is refused whole, with its reason.
    if (workbook->refused()) return std::unexpected(sheet_error("Subjects", read.error()));
    subjects.reset();
    if (auto maidens = workbook->read_sheet("Maidens", subjects); !maidens) {
      return std::unexpected(sheet_error("Subjects", maidens.error()));
    }
  }
  SharedModuleKeys keys(workbook->shared_strings().size());
  xlsx::BudgetCharge module_entries = texts.new_charge();
  std::array<PromptCatalog::ModuleMap, 4> modules;
  for (const auto kind : kModuleKinds) {
    auto entries = read_module_sheet(*workbook, kind, texts, keys, module_entries);
    if (!entries) return std::unexpected(entries.error());
    modules[kind_position(kind)].swap(*entries);
  }
  if (subjects.subjects.empty()) {
    return std::unexpected(AppError::catalog("workbook has no subjects \u2014 is this a valid prompt archive?"));
  }
  texts.settle(subjects.subjects, modules);
  return PromptCatalog(std::move(subjects.subjects), std::move(modules));
}

}  // namespace

Result<PromptCatalog::ModuleMap> load_module_sheet(xlsx::Workbook& workbook, ModuleKind kind) {
  CatalogTexts texts(workbook.shared_strings(), workbook.budget());
  SharedModuleKeys keys(workbook.shared_strings().size());
  xlsx::BudgetCharge entries = texts.new_charge();
  return read_module_sheet(workbook, kind, texts, keys, entries);
}

Result<PromptCatalog> load_catalog(const std::filesystem::path& path) { return load_catalog(path, {}, {}); }

Result<PromptCatalog> load_catalog(const std::filesystem::path& path, const xlsx::ZipLimits& zip,
                                   const xlsx::MemoryLimits& memory) {
  auto catalog = read_catalog(path, zip, memory);
  // Reading let go of far more than the catalog keeps (the shared-strings table, the parser, the
  // buffers); the program stays open all day, so that memory goes back to the system now.
  give_back_freed_heap();
  return catalog;
}

}  // namespace quorvane
