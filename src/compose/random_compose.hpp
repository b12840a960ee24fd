#pragma once

#include <cstdint>
#include <random>

#include "base/app_error.hpp"
#include "catalog/model.hpp"
#include "compose/compose_result.hpp"
#include "query/parsed_query.hpp"

namespace quorvane {

// Uniform draws tried for the subject row, and again for each module kind, before choosing
// directly among the existing keys.
inline constexpr int RANDOM_DRAW_ATTEMPTS = 64;

// The generator of one random composition.
using ComposeGenerator = std::mt19937_64;

// An existing subject row and an existing Outfit, Pose and Action (and Scene, when there are any),
// each uniform over the keys that exist, composed like a typed query. Seeds a fresh generator with
// one value from the calling thread's generator.
Result<ComposeResult> compose_random(const PromptCatalog& catalog);

// The same composition drawing from `generator`: compose_random passes the call's freshly seeded
// generator, tests pass one with a fixed seed. Draws the subject row first, then Outfit, Pose,
// Action and Scene.
Result<ComposeResult> compose_random(const PromptCatalog& catalog, ComposeGenerator& generator);

// An existing (level, index) of the kind within `range`, uniform over those that exist.
Result<ModuleRef> pick_random_entry(const PromptCatalog& catalog, ModuleKind kind, const LevelIndexRange& range,
                                    ComposeGenerator& generator);

// One value from the calling thread's generator, which is seeded from the system's entropy source
// the first time the thread asks.
std::uint64_t draw_thread_seed();

}  // namespace quorvane
