#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/cell_styles.hpp"
#include "catalog/xlsx/cell_value.hpp"
#include "catalog/xlsx/shared_strings.hpp"
#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/text_buffer.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// A cell kept while its row is visited: texts live in the shared-strings table or in the row's
// own text buffer.
struct StoredCell {
  enum class Kind : std::uint8_t {
    Number, DateTime, SharedText, RowText, Boolean, IsoDate, IsoSpan, Error, OtherError
  };
  std::uint32_t column = 0;  // 1 = sheet column A
  Kind kind = Kind::Number;
  std::uint8_t small = 0;  // boolean value or error
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  double number = 0;
};

// One row of a sheet's used range, as the sink sees it.
class SheetRow {
 public:
  SheetRow(std::uint32_t number, std::uint32_t first_column, const std::vector<StoredCell>& cells,
           TextBuffer& texts, const SharedStrings& shared)
      : number_(number), first_column_(first_column), cells_(cells), texts_(texts.view()), storage_(&texts),
        shared_(shared) {}

  // 1 for the used range's first row (the header).
  std::uint32_t number() const { return number_; }
  // The cell `column` places right of the used range's first column; empty when it holds nothing.
  CellValue cell(std::uint32_t column) const;
  // The index in the shared-strings table of the text that cell holds, if it names one: every
  // cell naming the same index holds the same text.
  std::optional<std::uint32_t> shared_index(std::uint32_t column) const;

  // Whether `text` lies in the storage of the row's own texts (not in the shared-strings table).
  bool holds(std::string_view text) const {
    return !text.empty() && text.data() >= texts_.data() && text.data() + text.size() <= texts_.data() + texts_.size();
  }
  // The storage of the row's own texts, handed over so that a long text is kept where it was read
  // rather than copied: the row's texts stay where they are and live as long as what was taken,
  // and their storage comes with its charge. Null once taken.
  ChargedBytes take_texts() const { return storage_->take(); }

 private:
  const StoredCell* find(std::uint32_t column) const;

  std::uint32_t number_;
  std::uint32_t first_column_;
  const std::vector<StoredCell>& cells_;
  std::string_view texts_;
  TextBuffer* storage_;
  const SharedStrings& shared_;
};

// Receives the rows of a sheet's used range below its header row, top to bottom.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // A hint from the sheet's own dimension; may be wrong.
  virtual void expect_rows(std::size_t) {}
  // Drop every row received so far: the sheet is being read again, or (for a sink that needs the
  // first column) the first column moved left of every row received.
  virtual void reset() = 0;
  // False when the sink cannot keep the row within the budget (or memory runs out): the workbook
  // is then refused.
  virtual bool row(const SheetRow& row) = 0;
  // The columns of the used range the sink asks for, as a bit mask: bit 0 stands for the used
  // range's first column, bit 1 for the next, and so on. No other cell's value is decoded.
  virtual std::uint32_t columns_read() const = 0;
  // True when a row without a value in the used range's first column means nothing to the sink.
  // When a later row reaches further left, every row delivered before lacks the new first column,
  // so the reader then only calls reset() instead of reading the sheet a second time.
  virtual bool needs_first_column() const { return false; }
};

// Streams one worksheet part into `sink`. The used range is taken from the cells that hold a value;
// its first column is only known at the end, so the rows are delivered on the guess that the
// columns seen so far already include it, and the sheet is read a second time in the rare case a
// later row reaches further left (unless the sink needs the first column). Only the values of the
// cells the sink can ask for are decoded; every other cell only tells whether it holds a value.
std::expected<void, std::string> read_sheet_rows(ZipArchive& archive, std::string_view part,
                                                 const SharedStrings& shared, const CellStyles& styles,
                                                 RowSink& sink, MemoryBudget& budget);

}  // namespace quorvane::xlsx
