/*
 * Picks a random existing subject row and module entries, then composes them with compose_prompt
 * exactly as a typed query would be. Each pick makes up to RANDOM_DRAW_ATTEMPTS uniform guesses
 * over the range's numbers and keeps the first that exists. After that many misses it chooses
 * uniformly from the list of existing keys. Either way, every existing key is equally likely. A
 * per-thread generator, seeded once from std::random_device, supplies one seed for each
 * composition's own generator.
 */
#include "compose/random_compose.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "compose/composer.hpp"

namespace quorvane {

namespace {

// Eight 32-bit words go through seed_seq, so the 64-bit Mersenne Twister starts from 256 bits of
// entropy rather than a single word.
ComposeGenerator seeded_from_entropy() {
  std::random_device device;
  std::array<std::uint32_t, 8> entropy{};
  for (auto& word : entropy) word = device();
  std::seed_seq sequence(entropy.begin(), entropy.end());
  return ComposeGenerator(sequence);
}

std::uint8_t draw_u8(ComposeGenerator& generator, std::uint8_t low, std::uint8_t high) {
  // uniform_int_distribution is not defined for character-sized types.
  return static_cast<std::uint8_t>(std::uniform_int_distribution<unsigned>(low, high)(generator));
}

std::size_t draw_position(ComposeGenerator& generator, std::size_t count) {
  // `count` must be non-zero; every caller first returns an error on an empty list.
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

// All four bounds are inclusive.
bool within(ModuleKey key, const LevelIndexRange& range) {
  return key.level >= range.minLevel && key.level <= range.maxLevel && key.index >= range.minIndex &&
         key.index <= range.maxIndex;
}

Result<std::uint32_t> draw_subject_row(const PromptCatalog& catalog, ComposeGenerator& generator) {
  // The row range spans every subject, so the candidates are all of them, already listed.
  const auto rows = catalog.subject_rows();
  if (rows.empty()) {
    return std::unexpected(invalid_input("empty_catalog", "Subjects sheet has no entries \u2014 cannot randomize"));
  }
  const RowRange range = catalog.ranges().subjects;
  // The draw covers every number from minRow to maxRow. Rows in between may be missing, so each
  // guess is tested with contains.
  std::uniform_int_distribution<std::uint32_t> row_draw(range.minRow, range.maxRow);
  for (int attempt = 0; attempt < RANDOM_DRAW_ATTEMPTS; ++attempt) {
    const std::uint32_t row = row_draw(generator);
    if (catalog.subjects().contains(row)) return row;
  }
  // Reached only after 64 misses, as with few subjects spread over a wide row range.
  return rows[draw_position(generator, rows.size())];
}

std::string no_entries_in_range_message(ModuleKind kind, const LevelIndexRange& range) {
  return std::string(module_sheet_name(kind)) + " sheet has no entries in archive range L" +
         std::to_string(range.minLevel) + "\u2013" + std::to_string(range.maxLevel) + " / I" +
         std::to_string(range.minIndex) + "\u2013" + std::to_string(range.maxIndex) + " \u2014 cannot randomize";
}

}  // namespace

std::uint64_t draw_thread_seed() {
  // thread_local: each thread seeds its generator once, on its first call, and keeps it
  // afterwards.
  thread_local ComposeGenerator thread_generator = seeded_from_entropy();
  return thread_generator();
}

Result<ModuleRef> pick_random_entry(const PromptCatalog& catalog, ModuleKind kind, const LevelIndexRange& range,
                                    ComposeGenerator& generator) {
  // With the kind's own range every key is a candidate and the list is the catalog's; only a
  // narrower range needs a list of its own.
  const auto all_keys = catalog.module_keys(kind);
  std::vector<ModuleKey> narrowed;
  std::span<const ModuleKey> candidates = all_keys;
  // A kind with no range also compares unequal, so then the keys are filtered against `range` too.
  if (catalog.ranges().module(kind) != range) {
    std::copy_if(all_keys.begin(), all_keys.end(), std::back_inserter(narrowed),
                 [&](ModuleKey key) { return within(key, range); });
    candidates = narrowed;
  }
  if (candidates.empty()) {
    return std::unexpected(invalid_input_owned("empty_catalog", no_entries_in_range_message(kind, range)));
  }

  const auto& entries = catalog.modules(kind);
  for (int attempt = 0; attempt < RANDOM_DRAW_ATTEMPTS; ++attempt) {
    // Level and index are drawn independently. For L1–3 and I1–5, each of the 15 pairs is equally
    // likely per attempt.
    const std::uint8_t level = draw_u8(generator, range.minLevel, range.maxLevel);
    const std::uint8_t index = draw_u8(generator, range.minIndex, range.maxIndex);
    if (entries.contains(ModuleKey{level, index})) return ModuleRef{kind, level, index};
  }
  // candidates is non-empty here, so this fallback always yields a key inside `range`.
  const ModuleKey chosen = candidates[draw_position(generator, candidates.size())];
  return ModuleRef{kind, chosen.level, chosen.index};
}

Result<ComposeResult> compose_random(const PromptCatalog& catalog, ComposeGenerator& generator) {
  const CatalogRanges& ranges = catalog.ranges();

  const auto row = draw_subject_row(catalog, generator);
  if (!row) return std::unexpected(row.error());

  ParsedQuery query{*row, {}};
  query.modules.reserve(MAX_MODULE_TOKENS);
  // Outfit, Pose and Action are required, and a kind with no entries ends the call; Scene is added
  // only when it has entries.
  for (const auto kind : {ModuleKind::Outfit, ModuleKind::Pose, ModuleKind::Action}) {
    const auto& range = ranges.module(kind);
    if (!range) {
      return std::unexpected(invalid_input_owned(
          "empty_catalog", std::string(module_sheet_name(kind)) + " sheet has no entries \u2014 cannot randomize"));
    }
    auto picked = pick_random_entry(catalog, kind, *range, generator);
    if (!picked) return std::unexpected(std::move(picked.error()));
    query.modules.push_back(*picked);
  }
  if (const auto& scenes = ranges.module(ModuleKind::Scene)) {
    auto picked = pick_random_entry(catalog, ModuleKind::Scene, *scenes, generator);
    if (!picked) return std::unexpected(std::move(picked.error()));
    query.modules.push_back(*picked);
  }
  return compose_prompt(catalog, query);
}

Result<ComposeResult> compose_random(const PromptCatalog& catalog) {
  // The thread generator advances one step per composition, and the composition then draws from
  // its own generator.
  ComposeGenerator generator(draw_thread_seed());
  return compose_random(catalog, generator);
}

}  // namespace quorvane
