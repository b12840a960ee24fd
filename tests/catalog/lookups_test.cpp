/*
 * Checks the catalog lookups on catalogs built in memory: finding a subject by row, finding a
 * module entry by kind, level and index, and the ranges and counts written as JSON. catalog_with
 * skips the workbook and puts exact rows and keys into a PromptCatalog, so each test controls the
 * contents, and error messages are compared whole.
 */
#include "catalog/lookups.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Each subject row gets name "s<row>" and body "body". Each module entry gets name "n", an empty
// status, prompt "p" and its key's level and index, and goes into the map at kind_position(kind).
PromptCatalog catalog_with(std::initializer_list<std::uint32_t> rows,
                           std::initializer_list<std::pair<ModuleKind, ModuleKey>> modules) {
  PromptCatalog::SubjectMap subjects;
  for (const auto row : rows) subjects.emplace(row, SubjectEntry{"s" + std::to_string(row), "body", row});
  std::array<PromptCatalog::ModuleMap, 4> maps;
  for (const auto& [kind, key] : modules) {
    maps[kind_position(kind)].emplace(key, ModuleEntry{"n", "", "p", key.level, key.index});
  }
  return PromptCatalog(std::move(subjects), std::move(maps));
}

TEST(Lookups, MissingSubjectNamesTheValidRows) {
  // With rows 2, 5 and 9, a miss reports the span from the smallest to the largest row, and row 4
  // misses though it lies inside that span; a catalog with no subjects still reports 2–2.
  const auto catalog = catalog_with({2, 5, 9}, {});
  EXPECT_EQ((*find_subject(catalog, 5))->row, 5u);
  const auto missing = find_subject(catalog, 4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::invalid("subject_out_of_range",
                                               "subject row 4 not found (valid Excel rows: 2\u20139)"));
  const auto empty = find_subject(PromptCatalog{}, 7);
  EXPECT_EQ(empty.error().message(), "subject row 7 not found (valid Excel rows: 2\u20132)");
}

TEST(Lookups, MissingModuleEntryPadsTheIndex) {
  const auto catalog = catalog_with({2}, {{ModuleKind::Outfit, {1, 5}}, {ModuleKind::Outfit, {3, 1}}});
  EXPECT_TRUE(find_module_entry(catalog, ModuleKind::Outfit, 3, 1));
  struct Case { ModuleKind kind; std::uint8_t level, index; const char* message; };
  // The index is padded to two digits (1 → 01, 0 → 00) and 123 keeps all three; the level is not
  // padded.
  for (const auto& c : {Case{ModuleKind::Outfit, 1, 1, "Outfit L1-01 not found in Outfits"},
                        Case{ModuleKind::Pose, 12, 123, "Pose L12-123 not found in Poses"},
                        Case{ModuleKind::Scene, 2, 0, "Scene L2-00 not found in Scenes"}}) {
    const auto found = find_module_entry(catalog, c.kind, c.level, c.index);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), AppError::invalid("entry_not_found", c.message));
  }
}

// Each bound is taken on its own: outfit keys (1,5) and (3,1) give levels 1–3 and indices 1–5
// though neither (1,1) nor (3,5) exists. A kind with no entries, Scenes here, serializes as null.
TEST(Lookups, RangesAreIndependentExtremesAndSerializeCompactly) {
  const auto catalog = catalog_with({2, 5, 9}, {{ModuleKind::Outfit, {1, 5}},
                                                {ModuleKind::Outfit, {3, 1}},
                                                {ModuleKind::Pose, {0, 0}},
                                                {ModuleKind::Action, {255, 255}}});
  std::string json;
  serialize_catalog_ranges(catalog_ranges(catalog), json);
  EXPECT_EQ(json,
            R"({"subjects":{"minRow":2,"maxRow":9},"outfits":{"minLevel":1,"maxLevel":3,"minIndex":1,"maxIndex":5},)"
            R"("poses":{"minLevel":0,"maxLevel":0,"minIndex":0,"maxIndex":0},)"
            R"("actions":{"minLevel":255,"maxLevel":255,"minIndex":255,"maxIndex":255},"scenes":null})");
  json.clear();
  // Counts write 0 for an empty kind where ranges write null.
  serialize_catalog_counts(catalog_counts(catalog_with({2, 3, 4}, {})), json);
  EXPECT_EQ(json, R"({"subjects":3,"outfits":0,"poses":0,"actions":0,"scenes":0})");
}

}  // namespace
}  // namespace quorvane
