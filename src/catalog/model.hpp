#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/shared_text.hpp"

namespace quorvane {

// The four module kinds; the position is at once the query token order, the sheet order and the
// order in counts and ranges.
enum class ModuleKind : std::uint8_t { Outfit = 0, Pose = 1, Action = 2, Scene = 3 };

inline constexpr std::array<ModuleKind, 4> kModuleKinds = {ModuleKind::Outfit, ModuleKind::Pose, ModuleKind::Action,
                                                          ModuleKind::Scene};

constexpr std::size_t kind_position(ModuleKind kind) { return static_cast<std::size_t>(kind); }

// "Outfit", "Pose", "Action", "Scene" (the text form of a kind).
constexpr std::string_view fmt_module_kind(ModuleKind kind) {
  constexpr std::array<std::string_view, 4> names = {"Outfit", "Pose", "Action", "Scene"};
  return names[kind_position(kind)];
}

// "Outfits", "Poses", "Actions", "Scenes".
constexpr std::string_view module_sheet_name(ModuleKind kind) {
  constexpr std::array<std::string_view, 4> names = {"Outfits", "Poses", "Actions", "Scenes"};
  return names[kind_position(kind)];
}

// "outfit", "pose", "action", "scene": the kind of a prompt part.
constexpr std::string_view module_part_kind(ModuleKind kind) {
  constexpr std::array<std::string_view, 4> names = {"outfit", "pose", "action", "scene"};
  return names[kind_position(kind)];
}

struct SubjectEntry {
  SharedText name;
  SharedText body;
  std::uint32_t row = 0;
  bool operator==(const SubjectEntry&) const = default;
};

struct ModuleEntry {
  SharedText name;
  SharedText status;
  SharedText prompt;
  std::uint8_t level = 0;
  std::uint8_t index = 0;
  bool operator==(const ModuleEntry&) const = default;
};

struct ModuleKey {
  std::uint8_t level = 0;
  std::uint8_t index = 0;
  auto operator<=>(const ModuleKey&) const = default;
};

struct ModuleKeyHash {
  std::size_t operator()(ModuleKey key) const noexcept { return (std::size_t{key.level} << 8) | key.index; }
};

struct CatalogCounts {
  std::uint64_t subjects = 0;
  std::uint64_t outfits = 0;
  std::uint64_t poses = 0;
  std::uint64_t actions = 0;
  std::uint64_t scenes = 0;
  bool operator==(const CatalogCounts&) const = default;
};

struct RowRange {
  std::uint32_t minRow = 2;
  std::uint32_t maxRow = 2;
  bool operator==(const RowRange&) const = default;
};

struct LevelIndexRange {
  std::uint8_t minLevel = 0;
  std::uint8_t maxLevel = 0;
  std::uint8_t minIndex = 0;
  std::uint8_t maxIndex = 0;
  bool operator==(const LevelIndexRange&) const = default;
};

struct CatalogRanges {
  RowRange subjects;
  std::optional<LevelIndexRange> outfits;
  std::optional<LevelIndexRange> poses;
  std::optional<LevelIndexRange> actions;
  std::optional<LevelIndexRange> scenes;

  const std::optional<LevelIndexRange>& module(ModuleKind kind) const;
  bool operator==(const CatalogRanges&) const = default;
};

// The archive in memory. Built once, complete, by the workbook reader and never changed: the
// ranges and the key lists that lookups and random draws need are derived at construction.
class PromptCatalog {
 public:
  using SubjectMap = std::unordered_map<std::uint32_t, SubjectEntry>;
  using ModuleMap = std::unordered_map<ModuleKey, ModuleEntry, ModuleKeyHash>;

  PromptCatalog() : PromptCatalog(SubjectMap{}, {}) {}
  PromptCatalog(SubjectMap subjects, std::array<ModuleMap, 4> modules);

  const SubjectMap& subjects() const { return subjects_; }
  const ModuleMap& modules(ModuleKind kind) const { return modules_[kind_position(kind)]; }

  const CatalogRanges& ranges() const { return ranges_; }
  // Every subject row and every key of a kind, in no particular order.
  std::span<const std::uint32_t> subject_rows() const { return subject_rows_; }
  std::span<const ModuleKey> module_keys(ModuleKind kind) const { return module_keys_[kind_position(kind)]; }

 private:
  SubjectMap subjects_;
  std::array<ModuleMap, 4> modules_;
  CatalogRanges ranges_;
  std::vector<std::uint32_t> subject_rows_;
  std::array<std::vector<ModuleKey>, 4> module_keys_;
};

}  // namespace quorvane
