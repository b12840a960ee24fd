// Stays whole past 400 lines: one streaming handler whose row, cell and used-range state is read together.
#include "catalog/xlsx/sheet_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "catalog/xlsx/cell_reference.hpp"
#include "catalog/xlsx/escaped_text.hpp"
#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

const StoredCell* SheetRow::find(std::uint32_t column) const {
  const std::uint64_t wanted = std::uint64_t{first_column_} + column;
  for (const auto& stored : cells_) {
    if (stored.column == wanted) return &stored;
  }
  return nullptr;
}

std::optional<std::uint32_t> SheetRow::shared_index(std::uint32_t column) const {
  const StoredCell* stored = find(column);
  if (!stored || stored->kind != StoredCell::Kind::SharedText) return std::nullopt;
  return stored->offset;
}

CellValue SheetRow::cell(std::uint32_t column) const {
  if (const StoredCell* found = find(column)) {
    const StoredCell& stored = *found;
    switch (stored.kind) {
      case StoredCell::Kind::Number: return stored.number;
      case StoredCell::Kind::DateTime: return DateTimeSerial{stored.number};
      case StoredCell::Kind::SharedText: return shared_.at(stored.offset);
      case StoredCell::Kind::RowText: return texts_.substr(stored.offset, stored.length);
      case StoredCell::Kind::Boolean: return stored.small != 0;
      case StoredCell::Kind::IsoDate:
        return IsoDateTime{texts_.substr(stored.offset, stored.length)};
      case StoredCell::Kind::IsoSpan:
        return IsoDuration{texts_.substr(stored.offset, stored.length)};
      case StoredCell::Kind::Error: return static_cast<CellError>(stored.small);
      case StoredCell::Kind::OtherError:
        return OtherError{texts_.substr(stored.offset, stored.length)};
    }
  }
  return std::monostate{};
}

namespace {

enum class CellType : std::uint8_t { Number, Shared, FormulaText, Inline, Boolean, Error, IsoDate };

bool parse_cell_type(const char* text, CellType& type) {
  const std::string_view t(text);
  if (t == "s") type = CellType::Shared;
  else if (t == "n") type = CellType::Number;
  else if (t == "str") type = CellType::FormulaText;
  else if (t == "inlineStr") type = CellType::Inline;
  else if (t == "b") type = CellType::Boolean;
  else if (t == "e") type = CellType::Error;
  else if (t == "d") type = CellType::IsoDate;
  else return false;
  return true;
}

bool parse_error(std::string_view text, CellError& error) {
  constexpr std::array<std::pair<std::string_view, CellError>, 8> names = {{
      {"#DIV/0!", CellError::Div0},
      {"#N/A", CellError::NA},
      {"#NAME?", CellError::Name},
      {"#NULL!", CellError::Null},
      {"#NUM!", CellError::Num},
      {"#REF!", CellError::Ref},
      {"#VALUE!", CellError::Value},
      {"#GETTING_DATA", CellError::GettingData},
  }};
  for (const auto& [name, value] : names) {
    if (text == name) {
      error = value;
      return true;
    }
  }
  return false;
}

// Types whose cell holds a value as soon as its value element is there, even empty.
bool is_text_type(CellType type) {
  return type == CellType::FormulaText || type == CellType::Inline || type == CellType::IsoDate;
}

// Types whose value is read straight into the row's texts, where it is kept as stored; the others
// (numbers, shared-string indexes, booleans) are read aside to be parsed.
bool is_kept_in_row(CellType type) { return is_text_type(type) || type == CellType::Error; }

class SheetHandler : public XmlHandler {
 public:
  static constexpr std::size_t kKeptBufferBytes = 1u << 20;
  static constexpr std::uint64_t kMaxRowTextBytes = 0xFFFF'FFFFu;

  struct Origin {
    std::uint32_t row = 0;     // 0 while no cell with a value was seen
    std::uint32_t column = 0;  // known in advance only on a second reading
  };

  SheetHandler(const SharedStrings& shared, const CellStyles& styles, RowSink& sink, MemoryBudget& budget,
               Origin known)
      : shared_(shared), styles_(styles), sink_(sink), budget_(budget), fixed_(known.row != 0), origin_(known),
        columns_read_(sink.columns_read()), texts_(budget), value_(budget) {
    if (fixed_) min_column_ = known.column;
  }

  bool needs_second_reading() const { return guess_failed_; }
  Origin origin() const { return {origin_.row, min_column_}; }

  void start(std::string_view name, const char** attributes) {
    if (name.size() == 1) {
      if (name[0] == 'c') return start_cell(attributes);
      if (name[0] == 'v' && in_cell_) {
        in_value_ = true;
        has_value_element_ = true;
        return;
      }
      if (name[0] == 't' && in_inline_ && phonetic_depth_ == 0) {
        in_inline_text_ = true;
        run_start_ = texts_.size();
      }
      return;
    }
    if (name == "row") return start_row(attributes);
    if (name == "is" && in_cell_) {
      in_inline_ = true;
      has_value_element_ = true;
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "sheetData") {
      in_sheet_data_ = true;
    } else if (name == "dimension" && !fixed_) {
      hint_rows(attribute(attributes, "ref"));
    }
  }

  void end(std::string_view name) {
    if (name.size() == 1) {
      if (name[0] == 'c' && in_cell_) return end_cell();
      if (name[0] == 'v') in_value_ = false;
      else if (name[0] == 't') end_inline_run();
      return;
    }
    if (name == "row" && in_row_) return end_row();
    if (name == "is") in_inline_ = false;
    else if (name == "rPh" && phonetic_depth_ > 0) --phonetic_depth_;
    else if (name == "sheetData") in_sheet_data_ = false;
  }

  void text(std::string_view chunk) {
    if (!in_value_ && !in_inline_text_) return;
    if (!reading_) {
      has_text_ = true;  // the parser never reports empty text
      return;
    }
    // Both buffers charge the budget as they grow: the row is held only while it is visited (or
    // kept where it is by the sink), but it must fit beside what is already kept.
    TextBuffer& into = is_kept_in_row(type_) ? texts_ : value_;
    // A cell holds 32,767 characters at most; the row's texts are addressed in 32 bits.
    if (into.size() + chunk.size() > kMaxRowTextBytes) {
      return refuse("the texts of row " + std::to_string(last_row_) + " pass 4 GiB");
    }
    if (!into.append(chunk)) refuse(budget_.refusal());
  }

 private:
  void hint_rows(const char* ref) {
    if (!ref) return;
    const std::string_view range(ref);
    const auto colon = range.find(':');
    if (colon == std::string_view::npos) return;
    std::uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    if (!parse_reference(std::string(range.substr(0, colon)).c_str(), c1, r1) ||
        !parse_reference(std::string(range.substr(colon + 1)).c_str(), c2, r2) || r2 < r1) {
      return;
    }
    sink_.expect_rows(r2 - r1);
  }

  void start_row(const char** attributes) {
    if (!in_sheet_data_) return;
    std::uint32_t number = last_row_ + 1;
    if (const char* r = attribute(attributes, "r")) {
      if (!parse_row_number(r, number)) return fail(std::string("invalid row number \"") + r + "\"");
    }
    if (number <= last_row_ || number > kMaxRows) return fail("row " + std::to_string(number) + " out of order");
    last_row_ = number;
    in_row_ = true;
    last_column_ = 0;
    row_min_column_ = 0;
    cells_.clear();
    // A row with a huge text leaves its buffer behind; give it back rather than hold it.
    texts_.clear(kKeptBufferBytes);
  }

  // The used range's first column as far as it is known while the current row is read.
  std::uint32_t first_column() const {
    if (fixed_ || row_min_column_ == 0) return min_column_;
    return std::min(min_column_, row_min_column_);
  }

  // Whether the sink asks for the cell `offset` columns right of the used range's first.
  bool asked_for(std::uint32_t offset) const { return offset < 32 && ((columns_read_ >> offset) & 1u) != 0; }

  // Whether the value of a cell in `column` of the current row can reach the sink. The header row
  // is never read; while the used range's first column is a guess, a cell left of it becomes the
  // first column if it holds a value.
  bool wants(std::uint32_t column) const {
    if (origin_.row == 0 || last_row_ <= origin_.row) return false;
    const std::uint32_t first = first_column();
    if (column < first) return !fixed_ && asked_for(0);
    return asked_for(column - first);
  }

  void start_cell(const char** attributes) {
    if (!in_row_) return;
    std::uint32_t column = last_column_ + 1;
    const char* type = nullptr;
    const char* style = nullptr;
    for (const char** a = attributes; *a; a += 2) {
      const std::string_view key = local_name(a[0]);
      if (key == "r") {
        std::uint32_t row = 0;
        if (!parse_reference(a[1], column, row)) return fail(std::string("invalid cell reference \"") + a[1] + "\"");
        if (row != 0 && row != last_row_) {
          return fail("cell " + std::string(a[1]) + " outside row " + std::to_string(last_row_));
        }
      } else if (key == "t") {
        type = a[1];
      } else if (key == "s") {
        style = a[1];
      }
    }
    if (column <= last_column_ || column > kMaxColumns) {
      return fail("cell " + cell_reference(column, last_row_) + " out of order");
    }
    last_column_ = column;
    in_cell_ = true;
    has_value_element_ = false;
    has_text_ = false;
    reading_ = wants(column);
    type_ = CellType::Number;
    style_ = 0;
    if (!reading_) {
      // Only whether the cell holds a value matters; an unknown type counts as a number.
      if (type) (void)parse_cell_type(type, type_);
      return;
    }
    if (type && !parse_cell_type(type, type_)) return fail(std::string("unknown cell type \"") + type + "\"");
    if (style) {
      const auto number = number_attribute(attributes, "s");
      if (!number) return fail("invalid cell style in cell " + cell_reference(column, last_row_));
      style_ = *number;
    }
    value_.clear(kKeptBufferBytes);
    text_start_ = texts_.size();
    decoded_end_ = text_start_;
  }

  void end_cell() {
    in_cell_ = false;
    in_value_ = false;
    in_inline_ = false;
    in_inline_text_ = false;
    if (!has_value_element_) return;
    StoredCell cell;
    cell.column = last_column_;
    if (reading_) {
      if (!decode_value(cell)) return;
    } else if (!is_text_type(type_) && !has_text_) {
      return;  // an empty value element
    }
    if (row_min_column_ == 0) row_min_column_ = cell.column;
    if (!reading_) return;
    // Only a cell the sink asks for is kept: a cell right of the leftmost column seen so far never
    // moves closer to it.
    const std::uint32_t first = first_column();
    if (cell.column >= first && asked_for(cell.column - first)) cells_.push_back(cell);
  }

  // False when the cell holds no value or the sheet is damaged (then fail() was called).
  bool decode_value(StoredCell& cell) {
    const std::string_view value = value_.view();
    switch (type_) {
      case CellType::Shared: {
        if (value.empty()) return false;
        std::size_t index = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), index);
        if (result.ec != std::errc() || result.ptr != value.data() + value.size() || index >= shared_.size()) {
          fail("invalid shared string index in cell " + cell_reference(cell.column, last_row_));
          return false;
        }
        cell.kind = StoredCell::Kind::SharedText;
        cell.offset = static_cast<std::uint32_t>(index);
        return true;
      }
      case CellType::FormulaText:
      case CellType::Inline: return keep_text(cell, StoredCell::Kind::RowText);
      case CellType::IsoDate: {
        const std::string_view text = texts_.view().substr(text_start_);
        const bool span = text.starts_with('P') || text.starts_with("-P");
        return keep_text(cell, span ? StoredCell::Kind::IsoSpan : StoredCell::Kind::IsoDate);
      }
      case CellType::Boolean:
        if (value.empty()) return false;
        cell.kind = StoredCell::Kind::Boolean;
        if (value == "1" || value == "true") cell.small = 1;
        else if (value != "0" && value != "false") return bad_value(cell, "invalid boolean");
        return true;
      case CellType::Error: {
        const std::string_view text = texts_.view().substr(text_start_);
        if (text.empty()) return false;
        CellError error{};
        if (parse_error(text, error)) {
          texts_.truncate(text_start_);
          cell.kind = StoredCell::Kind::Error;
          cell.small = static_cast<std::uint8_t>(error);
          return true;
        }
        // A newer error value than the reader knows: its text as stored, where it was read.
        cell.kind = StoredCell::Kind::OtherError;
        cell.offset = static_cast<std::uint32_t>(text_start_);
        cell.length = static_cast<std::uint32_t>(text.size());
        return true;
      }
      case CellType::Number: {
        if (value.empty()) return false;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), cell.number);
        if (result.ec != std::errc() || result.ptr != value.data() + value.size()) {
          return bad_value(cell, "invalid number");
        }
        cell.kind = styles_.is_date_time(style_) ? StoredCell::Kind::DateTime : StoredCell::Kind::Number;
        return true;
      }
    }
    return false;
  }

  bool bad_value(const StoredCell& cell, std::string what) {
    fail(what + " in cell " + cell_reference(cell.column, last_row_));
    return false;
  }

  // Each run of an inline text is escaped on its own: an escape split over two runs is literal
  // text.
  void end_inline_run() {
    if (in_inline_text_ && reading_) {
      texts_.truncate(decode_escapes(texts_.data(), texts_.size(), run_start_));
      decoded_end_ = texts_.size();
    }
    in_inline_text_ = false;
  }

  // The cell's text is already at the end of the row's buffer, an inline text's runs decoded.
  bool keep_text(StoredCell& cell, StoredCell::Kind kind) {
    texts_.truncate(decode_escapes(texts_.data(), texts_.size(), std::max(text_start_, decoded_end_)));
    cell.kind = kind;
    cell.offset = static_cast<std::uint32_t>(text_start_);
    cell.length = static_cast<std::uint32_t>(texts_.size() - text_start_);
    return true;
  }

  void end_row() {
    in_row_ = false;
    if (row_min_column_ == 0) return;  // no cell of this row holds a value
    if (origin_.row == 0) {
      origin_.row = last_row_;  // the header row: part of the used range, never read
      min_column_ = std::min(min_column_, row_min_column_);
      return;
    }
    if (fixed_) return deliver(min_column_);
    const std::uint32_t first = std::min(min_column_, row_min_column_);
    min_column_ = first;
    if (guess_failed_) return;
    if (delivered_any_ && first < delivered_column_) {
      if (!sink_.needs_first_column()) {
        guess_failed_ = true;
        return;
      }
      sink_.reset();  // none of the rows delivered so far holds a value in the new first column
    }
    delivered_column_ = first;
    delivered_any_ = true;
    deliver(first);
  }

  void deliver(std::uint32_t first_column) {
    if (last_row_ == origin_.row) return;
    if (!sink_.row(SheetRow(last_row_ - origin_.row + 1, first_column, cells_, texts_, shared_))) {
      refuse(budget_.refusal());
    }
  }

  const SharedStrings& shared_;
  const CellStyles& styles_;
  RowSink& sink_;
  MemoryBudget& budget_;
  const bool fixed_;
  Origin origin_;
  std::uint32_t columns_read_;
  std::uint32_t min_column_ = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t delivered_column_ = 0;
  bool delivered_any_ = false;
  bool guess_failed_ = false;

  std::uint32_t last_row_ = 0;
  std::uint32_t last_column_ = 0;
  std::uint32_t row_min_column_ = 0;
  std::vector<StoredCell> cells_;
  TextBuffer texts_;

  CellType type_ = CellType::Number;
  std::uint32_t style_ = 0;
  TextBuffer value_;
  std::size_t text_start_ = 0;
  std::size_t run_start_ = 0;  // where the current run of an inline text begins in texts_
  std::size_t decoded_end_ = 0;  // the end of the cell's runs already decoded
  int phonetic_depth_ = 0;
  bool in_sheet_data_ = false;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  bool in_inline_text_ = false;
  bool has_value_element_ = false;
  bool reading_ = false;  // the value of the current cell is decoded
  bool has_text_ = false;  // the value element of a cell not read holds text
};

}  // namespace

std::expected<void, std::string> read_sheet_rows(ZipArchive& archive, std::string_view part,
                                                 const SharedStrings& shared, const CellStyles& styles,
                                                 RowSink& sink, MemoryBudget& budget) {
  SheetHandler first(shared, styles, sink, budget, {});
  if (auto parsed = parse_part(archive, part, first, budget); !parsed) return std::unexpected(parsed.error());
  if (!first.needs_second_reading()) return {};
  sink.reset();
  SheetHandler second(shared, styles, sink, budget, first.origin());
  return parse_part(archive, part, second, budget);
}

}  // namespace quorvane::xlsx
