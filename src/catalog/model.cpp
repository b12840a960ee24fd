/*
 * Derives a PromptCatalog's lookup aids once at construction: the list of subject rows, the list
 * of keys for each module kind, and the bounds of each. Later reads use these copies. The maps are
 * reachable only through const accessors after construction, so the copies stay in step with them.
 */
#include "catalog/model.hpp"

#include <algorithm>

namespace quorvane {

// Scene breaks out to the final return so every path returns a reference; a value outside the four
// also yields scenes.
const std::optional<LevelIndexRange>& CatalogRanges::module(ModuleKind kind) const {
  switch (kind) {
    case ModuleKind::Outfit: return outfits;
    case ModuleKind::Pose: return poses;
    case ModuleKind::Action: return actions;
    case ModuleKind::Scene: break;
  }
  return scenes;
}

namespace {

// Takes each bound on its own, so the range may cover pairs that do not exist: keys (1,3) and
// (2,1) give levels 1–2 and indexes 1–3. No keys means no range.
std::optional<LevelIndexRange> range_of(const std::vector<ModuleKey>& keys) {
  if (keys.empty()) return std::nullopt;
  LevelIndexRange range{keys.front().level, keys.front().level, keys.front().index, keys.front().index};
  for (const auto key : keys) {
    range.minLevel = std::min(range.minLevel, key.level);
    range.maxLevel = std::max(range.maxLevel, key.level);
    range.minIndex = std::min(range.minIndex, key.index);
    range.maxIndex = std::max(range.maxIndex, key.index);
  }
  return range;
}

}  // namespace

PromptCatalog::PromptCatalog(SubjectMap subjects, std::array<ModuleMap, 4> modules)
    : subjects_(std::move(subjects)), modules_(std::move(modules)) {
  subject_rows_.reserve(subjects_.size());
  for (const auto& [row, entry] : subjects_) subject_rows_.push_back(row);
  // With no subjects the range keeps RowRange's default of 2–2.
  if (!subject_rows_.empty()) {
    const auto [lo, hi] = std::minmax_element(subject_rows_.begin(), subject_rows_.end());
    ranges_.subjects = RowRange{*lo, *hi};
  }
  for (const auto kind : kModuleKinds) {
    auto& keys = module_keys_[kind_position(kind)];
    const auto& map = modules_[kind_position(kind)];
    keys.reserve(map.size());
    for (const auto& [key, entry] : map) keys.push_back(key);
  }
  // The indices 0 to 3 are the kind positions of Outfit, Pose, Action and Scene.
  ranges_.outfits = range_of(module_keys_[0]);
  ranges_.poses = range_of(module_keys_[1]);
  ranges_.actions = range_of(module_keys_[2]);
  ranges_.scenes = range_of(module_keys_[3]);
}

}  // namespace quorvane
