/*
 * Tests random composition. Each drawn row and module key must exist and, over thousands of seeded
 * draws, come out evenly by a chi-square test. Draws must follow a fixed order from one generator,
 * the same seed must repeat its result, and thread seeds must differ. It also checks that the
 * first empty sheet is reported and that pick_random_entry keeps to a given level and index range.
 * Seeded runs go through compose_random_seeded and tally, which splits each canonical query into
 * tokens and counts them.
 */
#include "compose/random_compose.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compose/composer.hpp"
#include "example_archive.hpp"

namespace quorvane {
namespace {

// Runs one composition from a fresh generator seeded with the given value, so equal seeds give
// equal results.
Result<ComposeResult> compose_random_seeded(const PromptCatalog& catalog, std::uint64_t seed) {
  ComposeGenerator generator(seed);
  return compose_random(catalog, generator);
}

using testing_support::example_archive;
using testing_support::keys_only_catalog;
// One-letter aliases keep the key tables short.
constexpr ModuleKind O = ModuleKind::Outfit, P = ModuleKind::Pose, A = ModuleKind::Action, S = ModuleKind::Scene;

// Pearson's statistic of observed counts against equal expected counts.
double chi_square_uniform(const std::map<std::string, int>& counts, std::size_t categories, int draws) {
  const double expected = static_cast<double>(draws) / static_cast<double>(categories);
  double sum = 0;
  for (const auto& [key, observed] : counts) sum += (observed - expected) * (observed - expected) / expected;
  // Categories never seen count too.
  sum += static_cast<double>(categories - counts.size()) * expected;
  return sum;
}

constexpr int kDraws = 6000;

// Thousands of seeded compositions; for each token of the canonical query (0 the row, 1 the
// Outfit, ...) how often each value came out.
std::vector<std::map<std::string, int>> tally(const PromptCatalog& catalog) {
  std::vector<std::map<std::string, int>> counts(4);
  for (int seed = 0; seed < kDraws; ++seed) {
    // Seed i + 1 is scaled by a fixed odd constant, so no seed is zero and distinct seeds stay
    // distinct modulo 2^64.
    const auto composed = compose_random_seeded(catalog, 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(seed + 1));
    EXPECT_TRUE(composed);
    if (!composed) continue;
    std::size_t begin = 0;
    // Only the first four tokens are counted; a Scene token, when present, is ignored. On the last
    // token, find returns npos and substr takes the rest of the query.
    for (std::size_t position = 0; position < counts.size(); ++position) {
      const std::size_t end = composed->query.find(' ', begin);
      ++counts[position][composed->query.substr(begin, end - begin)];
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  return counts;
}

// A bound far above the 99.999th percentile for these degrees of freedom, so the test cannot
// flake; a draw that favours some keys exceeds it by orders of magnitude.
constexpr double kChiSquareBound = 40.0;

TEST(ComposeRandom, SparseSubjectRowsAreDrawnUniformlyAndOnlyWhereTheyExist) {
  struct Case { std::initializer_list<std::uint32_t> rows; std::set<std::string> expected; };
  // Rows 2 and 40: most draws hit. Rows spread over four billion: nearly every call falls back.
  // Five rows over 256: both paths serve.
  for (const auto& c : {Case{{2, 40}, {"2", "40"}},
                        Case{{2, 4000000000u, 4294967295u}, {"2", "4000000000", "4294967295"}},
                        Case{{2, 9, 100, 200, 257}, {"2", "9", "100", "200", "257"}}}) {
    // Only the subject rows vary; one key per kind keeps the other tokens fixed.
    const auto catalog = keys_only_catalog(c.rows, {{O, 1, 1}, {P, 1, 1}, {A, 1, 1}});
    const auto counts = tally(catalog)[0];
    std::set<std::string> seen;
    for (const auto& [row, count] : counts) seen.insert(row);
    EXPECT_EQ(seen, c.expected);
    // The degrees of freedom are the categories minus one, so at most 4 here.
    EXPECT_LT(chi_square_uniform(counts, c.expected.size(), kDraws), kChiSquareBound);
  }
}

TEST(ComposeRandom, SparseModuleKeysAreDrawnUniformlyAndOnlyWhereTheyExist) {
  struct Case { std::vector<std::pair<std::uint8_t, std::uint8_t>> keys; std::set<std::string> expected; };
  for (const auto& c : {Case{{{1, 1}, {3, 7}}, {"1lvl1", "3lvl7"}},
                        Case{{{0, 0}, {128, 7}, {255, 255}}, {"0lvl0", "128lvl7", "255lvl255"}},
                        Case{{{1, 1}, {1, 16}, {8, 8}, {16, 1}, {16, 16}},
                             {"1lvl1", "1lvl16", "8lvl8", "16lvl1", "16lvl16"}}}) {
    PromptCatalog::SubjectMap subjects;
    subjects.emplace(2, SubjectEntry{"S", "s", 2});
    std::array<PromptCatalog::ModuleMap, 4> modules;
    for (const auto kind : {O, P, A}) {
      for (const auto& [level, index] : c.keys) {
        // The same key set is used for Outfit, Pose and Action, so tokens 1 to 3 are each checked
        // against it.
        modules[kind_position(kind)].emplace(ModuleKey{level, index}, ModuleEntry{"n", "", "p", level, index});
      }
    }
    const PromptCatalog catalog(std::move(subjects), std::move(modules));
    const auto tallies = tally(catalog);
    for (std::size_t position = 1; position <= 3; ++position) {
      const auto& counts = tallies[position];
      std::set<std::string> seen;
      for (const auto& [token, count] : counts) seen.insert(token);
      EXPECT_EQ(seen, c.expected) << "position " << position;
      EXPECT_LT(chi_square_uniform(counts, c.expected.size(), kDraws), kChiSquareBound) << "position " << position;
    }
  }
}

TEST(ComposeRandom, ComposesExistingEntriesAndAddsASceneOnlyWhenThereAreScenes) {
  const auto without_scenes = example_archive();
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const auto composed = compose_random_seeded(without_scenes, seed);
    ASSERT_TRUE(composed) << fmt_app_error_debug(composed.error());
    ASSERT_EQ(composed->parts.size(), 4u);
    // The canonical query composes back to the same result.
    EXPECT_EQ(compose_from_query(without_scenes, composed->query), *composed);
  }
  const auto with_scene = keys_only_catalog({5}, {{O, 2, 1}, {P, 1, 3}, {A, 1, 1}, {S, 4, 4}});
  const auto composed = compose_random_seeded(with_scene, 7);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->query, "5 2lvl1 1lvl3 1lvl1 4lvl4");
  EXPECT_EQ(composed->parts.back(), (PromptPart{"scene", "Scene L4-4", "p-Scene L4-4"}));
}

TEST(ComposeRandom, DrawsTheRowThenOutfitPoseActionSceneFromOneGenerator) {
  // Every pair and row of these ranges exists, so each first draw is taken.
  std::vector<std::tuple<ModuleKind, std::uint8_t, std::uint8_t>> keys;
  // Keys are added for all four kinds, Scene included, so the expected query has a row token and
  // four module tokens.
  for (const auto kind : kModuleKinds) {
    for (std::uint8_t level = 1; level <= 6; ++level) {
      for (std::uint8_t index = 3; index <= 9; ++index) keys.emplace_back(kind, level, index);
    }
  }
  PromptCatalog::SubjectMap subjects;
  for (std::uint32_t row = 10; row <= 90; ++row) subjects.emplace(row, SubjectEntry{"S", "s", row});
  std::array<PromptCatalog::ModuleMap, 4> modules;
  for (const auto& [kind, level, index] : keys) {
    modules[kind_position(kind)].emplace(ModuleKey{level, index}, ModuleEntry{"n", "", "p", level, index});
  }
  const PromptCatalog catalog(std::move(subjects), std::move(modules));

  // A replay generator with the same seed draws the row over 10–90, then a level over 1–6 and an
  // index over 3–9 for each kind in turn. Matching queries show that compose_random draws in that
  // order, over those ranges, and accepts each first draw.
  for (std::uint64_t seed : {1ull, 99ull, 123456789ull}) {
    ComposeGenerator replay(seed);
    std::string expected = std::to_string(std::uniform_int_distribution<std::uint32_t>(10, 90)(replay));
    for (int kind = 0; kind < 4; ++kind) {
      const unsigned level = std::uniform_int_distribution<unsigned>(1, 6)(replay);
      const unsigned index = std::uniform_int_distribution<unsigned>(3, 9)(replay);
      expected += " " + std::to_string(level) + "lvl" + std::to_string(index);
    }
    const auto composed = compose_random_seeded(catalog, seed);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->query, expected);
  }
}

TEST(ComposeRandom, SameSeedSameResultAndTheThreadSeedMovesOn) {
  const auto catalog = keys_only_catalog({2, 3, 4, 5, 6, 7, 8, 9}, {{O, 1, 1}, {O, 1, 2}, {O, 2, 1}, {P, 1, 1},
                                                                   {P, 9, 9}, {A, 3, 3}, {A, 4, 4}});
  EXPECT_EQ(compose_random_seeded(catalog, 42), compose_random_seeded(catalog, 42));
  std::set<std::uint64_t> seeds;
  // A hundred thread seeds must all differ.
  for (int i = 0; i < 100; ++i) seeds.insert(draw_thread_seed());
  EXPECT_EQ(seeds.size(), 100u);
  std::set<std::string> queries;
  for (int i = 0; i < 200; ++i) {
    // Uses the overload without a generator. The catalog allows 8 × 3 × 2 × 2 = 96 queries, so
    // more than 20 distinct queries in 200 calls shows the seed changes between calls.
    const auto composed = compose_random(catalog);
    ASSERT_TRUE(composed);
    queries.insert(composed->query);
  }
  EXPECT_GT(queries.size(), 20u);
}

TEST(ComposeRandom, ReportsTheFirstEmptySheet) {
  struct Case { PromptCatalog catalog; std::string message; };
  // Sheets are checked in the order Subjects, Outfits, Poses, Actions, and the first empty one is
  // named. The last case shows that a Scene entry does not make up for missing Actions, while a
  // catalog without Scenes is not reported.
  const std::vector<Case> cases = {
      {keys_only_catalog({}, {{O, 1, 1}, {P, 1, 1}, {A, 1, 1}}), "Subjects sheet has no entries \u2014 cannot randomize"},
      {keys_only_catalog({}, {}), "Subjects sheet has no entries \u2014 cannot randomize"},
      {keys_only_catalog({2}, {}), "Outfits sheet has no entries \u2014 cannot randomize"},
      {keys_only_catalog({2}, {{O, 1, 1}, {A, 1, 1}}), "Poses sheet has no entries \u2014 cannot randomize"},
      {keys_only_catalog({2}, {{O, 1, 1}, {P, 1, 1}, {S, 1, 1}}), "Actions sheet has no entries \u2014 cannot randomize"},
  };
  for (const auto& c : cases) {
    const auto composed = compose_random_seeded(c.catalog, 1);
    ASSERT_FALSE(composed) << c.message;
    EXPECT_EQ(composed.error(), AppError::invalid("empty_catalog", c.message));
  }
  // A typed query that needs only an Outfit still composes where random composition cannot.
  EXPECT_TRUE(compose_from_query(keys_only_catalog({2}, {{O, 1, 1}}), "2 1/1"));
}

TEST(PickRandomEntry, StaysInsideTheRangeItIsGiven) {
  const auto catalog = keys_only_catalog({2}, {{O, 1, 1}, {O, 3, 7}, {O, 200, 200}});
  ComposeGenerator generator(3);
  // The fields read as levels 2–3 and indexes 5–9, in the order the error message below prints
  // them; of the three Outfit keys, only 3/7 falls inside.
  const LevelIndexRange narrow{2, 3, 5, 9};
  for (int i = 0; i < 200; ++i) {
    const auto picked = pick_random_entry(catalog, O, narrow, generator);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (ModuleRef{O, 3, 7}));
  }
  // Levels 4–199 exclude 1/1, 3/7 and 200/200 alike, even though the index range is the full
  // 0–255.
  const auto none = pick_random_entry(catalog, O, LevelIndexRange{4, 199, 0, 255}, generator);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), AppError::invalid("empty_catalog", "Outfits sheet has no entries in archive range "
                                                             "L4\u2013199 / I0\u2013255 \u2014 cannot randomize"));
  // A kind with no entries gives the same empty_catalog error, naming the range it was asked for.
  const auto empty_kind = pick_random_entry(catalog, S, LevelIndexRange{1, 1, 1, 1}, generator);
  ASSERT_FALSE(empty_kind);
  EXPECT_EQ(empty_kind.error().message(),
            "Scenes sheet has no entries in archive range L1\u20131 / I1\u20131 \u2014 cannot randomize");
  // A kind with a single entry always yields it.
  const auto single = keys_only_catalog({2}, {{P, 250, 3}});
  for (int i = 0; i < 20; ++i) {
    // The catalog's own Pose range is passed, so the only Pose key is the only possible pick.
    EXPECT_EQ(*pick_random_entry(single, P, *single.ranges().poses, generator), (ModuleRef{P, 250, 3}));
  }
}

}  // namespace
}  // namespace quorvane
