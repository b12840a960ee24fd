#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// Which cell styles format their number as a date or a time.
class CellStyles {
 public:
  static std::expected<CellStyles, std::string> read(ZipArchive& archive, std::string_view part,
                                                     MemoryBudget& budget);

  bool is_date_time(std::uint32_t style) const { return style < date_time_.size() && date_time_[style]; }

 private:
  friend class StylesHandler;
  std::vector<bool> date_time_;
};

// True for the built-in number formats that show a date or a time.
bool is_builtin_date_time_format(std::uint32_t id);
// True when a format code shows a date or a time: a date or time letter outside quoted text,
// escapes and bracketed colours or locales, or an elapsed-time bracket such as [h].
bool is_date_time_format_code(std::string_view code);

}  // namespace quorvane::xlsx
