/*
 * Generates synthetic archive inputs of several sizes and string patterns and lists them in one
 * table for tests that run over every shape. Each generator seeds its own std::mt19937 with a
 * fixed number, so every call yields identical rows. Subjects are filled first and then
 * add_modules fills the four module sheets from the same engine, so module content depends on how
 * many draws the subjects took. Each table entry pairs a name and description with a
 * string-writing mode, its generator and two counts, which match the generator's subject rows and
 * rows per module sheet.
 */
#include "archive_shapes.hpp"

#include <array>
#include <random>
#include <string>

namespace quorvane::testing {

namespace {

// Vocabulary that every generated prompt draws from.
constexpr std::array<const char*, 50> kTags = {
    "masterpiece", "best quality", "ultra detailed", "8k", "cinematic lighting", "soft shadows", "depth of field",
    "bokeh", "sharp focus", "film grain", "1girl", "solo", "long hair", "short hair", "silver hair", "blue eyes",
    "green eyes", "smile", "looking at viewer", "upper body", "full body", "standing", "sitting", "outdoors",
    "indoors", "city street", "forest", "beach", "night", "sunset", "rain", "snow", "school uniform", "armor",
    "dress", "jacket", "hat", "glasses", "holding sword", "holding book", "wind", "petals", "stars", "neon lights",
    "watercolor", "oil painting", "anime style", "realistic", "portrait", "wide shot"};

// Joins `count` tags picked uniformly with replacement, separated by ", "; a count of 0 gives an
// empty string.
std::string tag_list(std::mt19937& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ", ";
    text += kTags[random() % kTags.size()];
  }
  return text;
}

// Modules keyed L{level}-{index} with `per_level` indexes a level, `count` of them in each sheet.
void add_modules(ArchiveInput& input, std::size_t count, std::size_t per_level, std::mt19937& random) {
  const std::array<std::pair<const char*, std::vector<RowInput>*>, 4> kinds = {
      {{"Outfit", &input.outfits}, {"Pose", &input.poses}, {"Action", &input.actions}, {"Scene", &input.scenes}}};
  for (const auto& [kind, rows] : kinds) {
    rows->reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // With per_level 100, row 150 gets level 2 and index 51, named for example "Pose L2-51".
      const std::size_t level = 1 + i / per_level;
      const std::string name = std::string(kind) + " L" + std::to_string(level) + "-" +
                               std::to_string(1 + i % per_level);
      // Every seventh row (0, 7, 14, ...) is marked "draft", the rest "ok"; each prompt holds 10
      // to 29 tags.
      rows->push_back({name, static_cast<int>(level), i % 7 == 0 ? "draft" : "ok", tag_list(random, 10 + random() % 20)});
    }
  }
}

// 34,000 subjects whose prompts come from 20 templates with a number changed.
ArchiveInput templated_prompts() {
  std::mt19937 random(1);
  std::array<std::string, 20> templates;
  // Templates are drawn before any subject, so they stay the same whatever the subject count.
  for (auto& text : templates) text = tag_list(random, 24);
  ArchiveInput input;
  for (std::size_t row = 0; row < 34'000; ++row) {
    const std::string& text = templates[row % templates.size()];
    // The number goes into the middle of the template's bytes, which may fall inside a tag; rows
    // 20 apart share everything but that number.
    const std::size_t cut = text.size() / 2;
    input.subjects.push_back({"Character " + std::to_string(row),
                              text.substr(0, cut) + ", character number " + std::to_string(row) + text.substr(cut)});
  }
  add_modules(input, 200, 100, random);
  return input;
}

// 40,000 subjects with the same 300-character prompt.
ArchiveInput one_prompt() {
  std::mt19937 random(2);
  std::string prompt = tag_list(random, 30);
  // Truncates a longer tag list to exactly 300 bytes, or pads a shorter one with dots.
  prompt.resize(300, '.');
  ArchiveInput input;
  for (std::size_t row = 0; row < 40'000; ++row) input.subjects.push_back({"Subject " + std::to_string(row), prompt});
  add_modules(input, 100, 50, random);
  return input;
}

// Subjects sharing one long quality-tag prefix, each with a short tail of its own; the prefix's
// tags end with `separator`.
ArchiveInput shared_prefix(std::size_t subjects, std::size_t prefix_bytes, const char* separator = ", ") {
  std::mt19937 random(3);
  std::string prefix;
  while (prefix.size() < prefix_bytes) prefix += tag_list(random, 1) + separator;
  // Tags are appended until the prefix reaches the target, then it is cut to exactly
  // `prefix_bytes`, so the last tag or its separator may be cut off.
  prefix.resize(prefix_bytes);
  ArchiveInput input;
  for (std::size_t row = 0; row < subjects; ++row) {
    // The tail makes each prompt different: row 1 ends with "seed 7919", row 13 with "seed 2944"
    // (102,947 mod 100,003).
    input.subjects.push_back({"Subject " + std::to_string(row), prefix + tag_list(random, 3) + ", seed " +
                                                                    std::to_string(row * 7919 % 100'003)});
  }
  add_modules(input, 100, 50, random);
  return input;
}
ArchiveInput quality_prefix() { return shared_prefix(6'000, 1'900); }
// Used by two table entries, one written with shared strings and one inline.
ArchiveInput long_prefix() { return shared_prefix(5'000, 10'000); }
// The same written one tag a line: the parser hands over every line and line break on its own.
ArchiveInput long_prefix_lines() { return shared_prefix(5'000, 10'000, ",\n"); }

// 50,000 subjects and 4 x 12,500 module rows, every prompt a list of tags from a 50-tag vocabulary.
ArchiveInput tag_lists() {
  std::mt19937 random(4);
  ArchiveInput input;
  for (std::size_t row = 0; row < 50'000; ++row) {
    input.subjects.push_back({"Subject " + std::to_string(row), tag_list(random, 10 + random() % 20)});
  }
  // With 250 indexes a level, the 12,500 rows of each module sheet span levels 1 to 50.
  add_modules(input, 12'500, 250, random);
  return input;
}

// The last two numbers of each entry repeat the generator's subject count and module rows per
// sheet; keep them in step when a generator changes.
constexpr std::array<ArchiveShape, 7> kShapes = {{
    {"templated_prompts", "34,000 subjects from 20 templates with a number changed", Strings::Shared,
     templated_prompts, 34'000, 200},
    {"one_prompt_inline", "40,000 subjects with the same 300-character prompt, written inline", Strings::Inline,
     one_prompt, 40'000, 100},
    {"quality_prefix_inline", "6,000 subjects sharing a 1,900-character prefix, written inline", Strings::Inline,
     quality_prefix, 6'000, 100},
    {"long_prefix", "5,000 subjects sharing a 10,000-character prefix", Strings::Shared, long_prefix, 5'000, 100},
    {"long_prefix_inline", "5,000 subjects sharing a 10,000-character prefix, written inline", Strings::Inline,
     long_prefix, 5'000, 100},
    {"prefix_lines_inline", "5,000 subjects sharing a 10,000-character prefix of one tag a line, inline",
     Strings::Inline, long_prefix_lines, 5'000, 100},
    {"tag_lists", "50,000 subjects and 4 x 12,500 modules of tag lists from 50 tags", Strings::Shared, tag_lists,
     50'000, 12'500},
}};

}  // namespace

// The span views a namespace-scope constant, so it stays valid for the whole program.
std::span<const ArchiveShape> realistic_shapes() { return kShapes; }

// GoogleTest calls this to print a parameter, so test output shows the shape's name.
void PrintTo(const ArchiveShape& shape, std::ostream* out) { *out << shape.name; }

}  // namespace quorvane::testing
