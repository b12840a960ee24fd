#pragma once

#include <cstdint>
#include <string>

#include "base/app_error.hpp"
#include "catalog/model.hpp"

namespace quorvane {

// The subject stored under `row`, or subject_out_of_range naming the valid rows.
Result<const SubjectEntry*> find_subject(const PromptCatalog& catalog, std::uint32_t row);
// The entry stored under (level, index) of the kind, or entry_not_found.
Result<const ModuleEntry*> find_module_entry(const PromptCatalog& catalog, ModuleKind kind, std::uint8_t level,
                                             std::uint8_t index);

CatalogRanges catalog_ranges(const PromptCatalog& catalog);
CatalogCounts catalog_counts(const PromptCatalog& catalog);

// Compact JSON, keys in field order, appended to `out`.
void serialize_catalog_counts(const CatalogCounts& counts, std::string& out);
void serialize_row_range(const RowRange& range, std::string& out);
void serialize_level_index_range(const LevelIndexRange& range, std::string& out);
void serialize_catalog_ranges(const CatalogRanges& ranges, std::string& out);

}  // namespace quorvane
