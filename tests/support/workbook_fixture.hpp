#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::testing {

struct FixtureModule {
  std::string name;  // "Outfit L1-1"
  std::string prompt;
};

// A prompt-archive workbook: sheet "Subjects" (header, then name/body rows) and the four module
// sheets (header, then name / level / status / prompt rows).
struct FixtureWorkbook {
  std::vector<std::pair<std::string, std::string>> subjects = {{"Alice", "a tall woman"}, {"Bea", "a short woman"}};
  std::vector<FixtureModule> outfits = {{"Outfit L1-1", "red dress"}, {"Outfit L1-2", "blue coat"}};
  std::vector<FixtureModule> poses = {{"Pose L1-1", "standing"}};
  std::vector<FixtureModule> actions = {{"Action L1-1", "waving"}};
  std::vector<FixtureModule> scenes = {{"Scene L1-1", "at the beach"}};
};

// Writes the workbook; throws on failure.
void write_workbook(const std::filesystem::path& path, const FixtureWorkbook& workbook = {});

}  // namespace quorvane::testing
