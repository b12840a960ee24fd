/*
 * Tests composing a prompt from a typed query against small catalogs. It covers the canonical
 * query and the joined prompt text, and the order in which range, lookup and empty-sheet errors
 * are reported. It also covers texts kept byte for byte, level-zero entries, and each query slot
 * naming its own sheet.
 */
#include "compose/composer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "example_archive.hpp"

namespace quorvane {
namespace {

using testing_support::example_archive;
using testing_support::keys_only_catalog;

TEST(ComposeFromQuery, ComposesTheExampleArchive) {
  const auto catalog = example_archive();
  const auto full = compose_from_query(catalog, "2 1/1 1/1 1/1");
  ASSERT_TRUE(full) << fmt_app_error_debug(full.error());
  EXPECT_EQ(*full, (ComposeResult{"1girl, silver hair school uniform standing waving",
                                  {{"subject", "Subject row 2 (Alice)", "1girl, silver hair"},
                                   {"outfit", "Outfit L1-01", "school uniform"},
                                   {"pose", "Pose L1-01", "standing"},
                                   {"action", "Action L1-01", "waving"}},
                                  "2 1lvl1 1lvl1 1lvl1"}));

  // Leading zeros and an upper-case LVL are accepted; the canonical query drops both.
  const auto shorthand = compose_from_query(catalog, "02 01LVL02");
  ASSERT_TRUE(shorthand);
  EXPECT_EQ(shorthand->prompt, "1girl, silver hair raincoat");
  EXPECT_EQ(shorthand->query, "2 1lvl2");

  // Surrounding whitespace is ignored, and a tab separates tokens just like a space.
  const auto knight = compose_from_query(catalog, " 004\t2/1 ");
  ASSERT_TRUE(knight);
  EXPECT_EQ(knight->parts.front().label, "Subject row 4 (Knight)");
  EXPECT_EQ(knight->prompt, "1boy, armour ball gown");
  EXPECT_EQ(knight->query, "4 2lvl1");
}

TEST(ComposeFromQuery, TestsEveryRangeBeforeAnyLookup) {
  const auto catalog = example_archive();
  struct Case { std::string query, code, message; };
  const std::string no_scenes = "Scenes sheet has no entries in the loaded archive";
  // Every token is range-checked before any lookup. Row 3 in 3 9/9 is in range but absent, yet the
  // level error wins; only 3 1/1 reaches the row lookup. With Outfit levels and indexes both 1–2,
  // 2 2/2 passes the checks and fails only on the missing entry. An empty Scenes sheet is reported
  // ahead of any failing lookup.
  const std::vector<Case> cases = {
      {"5 1/1", "subject_out_of_range", "subject row 5 is outside archive range 2\u20134"},
      {"9 9/9", "subject_out_of_range", "subject row 9 is outside archive range 2\u20134"},
      {"3 9/9", "level_out_of_range", "Outfit level must be 1\u20132 (got 9)"},
      {"3 1/1", "subject_out_of_range", "subject row 3 not found (valid Excel rows: 2\u20134)"},
      {"2 1/3", "index_out_of_range", "Outfit index must be 1\u20132 (got 3)"},
      {"2 2/2", "entry_not_found", "Outfit L2-02 not found in Outfits"},
      {"2 1/1 5/5", "level_out_of_range", "Pose level must be 1\u20131 (got 5)"},
      {"2 1/1 1/1 1/2", "index_out_of_range", "Action index must be 1\u20131 (got 2)"},
      {"2 1/1 1/1 1/1 1/1", "entry_not_found", no_scenes},
      {"2 2/2 1/1 1/1 1/1", "entry_not_found", no_scenes},
      {"3 1/1 1/1 1/1 1/1", "entry_not_found", no_scenes},
      // Parser errors pass through unchanged.
      {"", "empty", "query is empty \u2014 expected e.g. `7 1lvl5 2lvl3 1lvl4` or `7 1/5 2/3 1/4`"},
      {"2 0/1", "level_out_of_range", "level in `0/1` must be >= 1 (got 0)"},
  };
  for (const auto& c : cases) {
    const auto composed = compose_from_query(catalog, c.query);
    ASSERT_FALSE(composed) << c.query;
    EXPECT_EQ(composed.error(), AppError::invalid(c.code, c.message)) << c.query;
  }
}

TEST(ComposePrompt, KeepsTextsAsTheyAreAndComposesLevelZero) {
  PromptCatalog::SubjectMap subjects;
  subjects.emplace(2, SubjectEntry{"Zoë", " lead\nspace ", 2});
  std::array<PromptCatalog::ModuleMap, 4> modules;
  modules[0].emplace(ModuleKey{0, 1}, ModuleEntry{"Outfit L0-01", "draft", "a \u2014 b", 0, 1});
  modules[1].emplace(ModuleKey{1, 1}, ModuleEntry{"Pose L1-01", "", "", 1, 1});
  modules[2].emplace(ModuleKey{1, 0}, ModuleEntry{"Action L1-0", "", "x-y ", 1, 0});
  const PromptCatalog catalog(std::move(subjects), std::move(modules));

  // Built directly as a parsed query because the parser would reject these keys.
  const ParsedQuery drawn{2, {{ModuleKind::Outfit, 0, 1}, {ModuleKind::Pose, 1, 1}, {ModuleKind::Action, 1, 0}}};
  const auto composed = compose_prompt(catalog, drawn);
  ASSERT_TRUE(composed) << fmt_app_error_debug(composed.error());
  // Texts join with one space and nothing is trimmed. The subject's trailing space plus the
  // separator gives two spaces before a — b, and the empty Pose text still adds its separator,
  // giving two spaces before x-y.
  EXPECT_EQ(composed->prompt, " lead\nspace  a \u2014 b  x-y ");
  EXPECT_EQ(composed->parts[0].label, "Subject row 2 (Zoë)");
  EXPECT_EQ(composed->query, "2 0lvl1 1lvl1 1lvl0");
  // Typed back, the canonical query of a level-0 or index-0 entry is refused by the parser.
  EXPECT_EQ(compose_from_query(catalog, "2 0lvl1 1lvl1 1lvl1").error().code(), "level_out_of_range");
  // The Outfit range comes from the catalog, here only level 0, so level 1 is out of range.
  EXPECT_EQ(compose_from_query(catalog, "2 1/1").error().message(), "Outfit level must be 0\u20130 (got 1)");
}

TEST(ComposePrompt, SameNumbersInDifferentSlotsNameDifferentSheets) {
  const auto catalog = keys_only_catalog({2}, {{ModuleKind::Outfit, 1, 1}, {ModuleKind::Pose, 1, 1}});
  // Both slots hold 1/1, yet the second token reads Outfits and the third reads Poses.
  const auto composed = compose_from_query(catalog, "2 1/1 1/1");
  ASSERT_TRUE(composed);
  ASSERT_EQ(composed->parts.size(), 3u);
  EXPECT_EQ(composed->parts[1], (PromptPart{"outfit", "Outfit L1-1", "p-Outfit L1-1"}));
  EXPECT_EQ(composed->parts[2], (PromptPart{"pose", "Pose L1-1", "p-Pose L1-1"}));
}

}  // namespace
}  // namespace quorvane
