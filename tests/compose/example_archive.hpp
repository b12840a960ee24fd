/*
 * Builds small in-memory catalogs for the compose tests without reading a workbook: a fixed
 * example archive and one generated from bare keys. Both fill a subject map keyed by row and an
 * array of four module maps placed by kind_position, then hand both to the PromptCatalog
 * constructor.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <tuple>

#include "catalog/model.hpp"

namespace quorvane::testing_support {

// Subjects at rows 2 (Alice) and 4 (Knight), row 3 skipped; Outfits L1-01, L1-02, L2-01; Poses
// L1-01; Actions L1-01; no Scenes.
inline PromptCatalog example_archive() {
  PromptCatalog::SubjectMap subjects;
  subjects.emplace(2, SubjectEntry{"Alice", "1girl, silver hair", 2});
  subjects.emplace(4, SubjectEntry{"Knight", "1boy, armour", 4});
  std::array<PromptCatalog::ModuleMap, 4> modules;
  // Each entry's level and index are stored both in its key and in the entry itself; the second
  // text is left empty.
  const auto add = [&](ModuleKind kind, std::uint8_t level, std::uint8_t index, std::string name, std::string prompt) {
    modules[kind_position(kind)].emplace(ModuleKey{level, index},
                                         ModuleEntry{std::move(name), "", std::move(prompt), level, index});
  };
  add(ModuleKind::Outfit, 1, 1, "Outfit L1-01", "school uniform");
  add(ModuleKind::Outfit, 1, 2, "Outfit L1-02", "raincoat");
  add(ModuleKind::Outfit, 2, 1, "Outfit L2-01", "ball gown");
  add(ModuleKind::Pose, 1, 1, "Pose L1-01", "standing");
  add(ModuleKind::Action, 1, 1, "Action L1-01", "waving");
  return PromptCatalog(std::move(subjects), std::move(modules));
}

// A catalog whose entries carry only their keys (names and prompts derived from them).
inline PromptCatalog keys_only_catalog(std::initializer_list<std::uint32_t> rows,
                                       std::initializer_list<std::tuple<ModuleKind, std::uint8_t, std::uint8_t>> keys) {
  PromptCatalog::SubjectMap subjects;
  for (const auto row : rows) subjects.emplace(row, SubjectEntry{"S" + std::to_string(row), "body" + std::to_string(row), row});
  std::array<PromptCatalog::ModuleMap, 4> modules;
  for (const auto& [kind, level, index] : keys) {
    // Names are unpadded, so Outfit level 1 index 1 gives Outfit L1-1 with prompt p-Outfit L1-1,
    // and subject row 5 gives S5 and body5.
    const std::string name = std::string(fmt_module_kind(kind)) + " L" + std::to_string(level) + "-" + std::to_string(index);
    modules[kind_position(kind)].emplace(ModuleKey{level, index}, ModuleEntry{name, "", "p-" + name, level, index});
  }
  return PromptCatalog(std::move(subjects), std::move(modules));
}

}  // namespace quorvane::testing_support
