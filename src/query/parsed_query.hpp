#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalog/model.hpp"

namespace quorvane {

// Row 1 of a sheet is its header, so the first data row is 2.
inline constexpr std::uint32_t MIN_SUBJECT_ROW = 2;
// Outfit, Pose, Action and Scene.
inline constexpr std::size_t MAX_MODULE_TOKENS = 4;

// One module reference; the kind comes from the token's position among the module tokens.
struct ModuleRef {
  ModuleKind slot = ModuleKind::Outfit;
  std::uint8_t level = 0;
  std::uint8_t index = 0;
  bool operator==(const ModuleRef&) const = default;
};

struct ParsedQuery {
  std::uint32_t subject_row = 0;
  std::vector<ModuleRef> modules;
  bool operator==(const ParsedQuery&) const = default;
};

}  // namespace quorvane
