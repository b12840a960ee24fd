/*
 * Checks the JSON text sent for a composition. It must be compact, list prompt, parts and query in
 * that order, and always parse, even when the texts hold quotes, control characters, NUL or
 * invalid UTF-8.
 */
#include "compose/compose_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "compose/composer.hpp"

namespace quorvane {
namespace {

TEST(SerializeComposeResult, WritesCompactJsonWithKeysInOrder) {
  PromptCatalog::SubjectMap subjects;
  subjects.emplace(2, SubjectEntry{"Alice", "1girl, silver hair", 2});
  std::array<PromptCatalog::ModuleMap, 4> modules;
  modules[0].emplace(ModuleKey{1, 1}, ModuleEntry{"Outfit L1-01", "", "school uniform", 1, 1});
  const PromptCatalog catalog(std::move(subjects), std::move(modules));
  auto composed = compose_from_query(catalog, "2 1/1");
  ASSERT_TRUE(composed);
  // The query appears in its canonical form, so the typed 2 1/1 comes back as 2 1lvl1.
  EXPECT_EQ(serialize_compose_result(std::move(*composed)),
            R"json({"prompt":"1girl, silver hair school uniform","parts":[{"kind":"subject",)json"
            R"json("label":"Subject row 2 (Alice)","text":"1girl, silver hair"},{"kind":"outfit",)json"
            R"json("label":"Outfit L1-01","text":"school uniform"}],"query":"2 1lvl1"})json");
}

TEST(SerializeComposeResult, AlwaysGivesValidJson) {
  const std::string tricky = "quote \" backslash \\ tab \t nul " + std::string(1, '\0') + " \u2014 \U0001F600";
  ComposeResult result{tricky, {{"subject", "Subject row 2 (\x01)", tricky}}, "2 1lvl1"};
  const std::string json = serialize_compose_result(ComposeResult(result));
  const auto read = nlohmann::json::parse(json);
  EXPECT_EQ(read["prompt"], tricky);
  EXPECT_EQ(read["parts"][0]["label"], "Subject row 2 (\x01)");
  // Finding no newline shows the output stays compact even with a tab and a NUL in the texts.
  EXPECT_EQ(json.find('\n'), std::string::npos);
  // Bytes that are not UTF-8 become U+FFFD instead of breaking the reply.
  ComposeResult broken{"a\xFF" "b", {{"subject", "l\xC3", "t\xED\xA0\x80"}}, "2 1lvl1"};
  const auto repaired = nlohmann::json::parse(serialize_compose_result(std::move(broken)));
  EXPECT_EQ(repaired["prompt"], "a\uFFFD" "b");
  EXPECT_EQ(repaired["parts"][0]["label"], "l\uFFFD");
  // Only the prefix is checked, because how many replacement characters the encoded surrogate
  // yields is left open here.
  EXPECT_TRUE(repaired["parts"][0]["text"].get<std::string>().starts_with("t\uFFFD"));
}

}  // namespace
}  // namespace quorvane
