#pragma once

#include <string>
#include <vector>

#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/workbook.hpp"

namespace quorvane::testing {

// One captured cell: which kind the reader delivered and its text.
struct CapturedCell {
  std::size_t kind = 0;  // index into xlsx::CellValue
  std::string text;
  bool operator==(const CapturedCell&) const = default;
};

struct CapturedRow {
  std::uint32_t number = 0;
  std::vector<CapturedCell> cells;
};

// Collects what the reader delivers for the first `width` columns of a sheet's used range.
class SheetCapture : public xlsx::RowSink {
 public:
  explicit SheetCapture(std::uint32_t width) : width_(width) {}
  std::vector<CapturedRow> rows;
  int resets = 0;

  void reset() override {
    rows.clear();
    ++resets;
  }
  std::uint32_t columns_read() const override { return (1u << width_) - 1; }
  bool row(const xlsx::SheetRow& row) override {
    CapturedRow captured{row.number(), {}};
    for (std::uint32_t c = 0; c < width_; ++c) {
      const auto cell = row.cell(c);
      captured.cells.push_back({cell.index(), cell_text(cell)});
    }
    rows.push_back(std::move(captured));
    return true;
  }

 private:
  std::uint32_t width_;
};

// Kinds by their index in xlsx::CellValue.
inline constexpr std::size_t kEmpty = 0, kInteger = 1, kNumber = 2, kText = 3, kBoolean = 4, kDateTime = 5,
                             kIsoDate = 6, kIsoDuration = 7, kError = 8;

}  // namespace quorvane::testing
