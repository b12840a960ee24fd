// Replacing the program's file in place: the new bytes with the old file's permission bits, or an
// error that leaves the directory as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/updater/installer.hpp"
#include "test_support.hpp"

namespace quorvane::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sorting makes comparisons independent of the order in which the directory is listed.
std::vector<fs::path> entries_of(const fs::path& directory) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(directory)) entries.push_back(entry.path());
  std::ranges::sort(entries);
  return entries;
}

TEST(Installer, ReplacesTheFileKeepingItsPermissionBits) {
  TempDir dir;
  const auto program = dir / "quorvane";
  write_file(program, "old program");
  fs::permissions(program, fs::perms(0750));

  auto replaced = replace_file_atomically(program, bytes_of("new program"));
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(read_file(program), "new program");
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0750));
  // Only the program remains, so the temporary file used for the replacement is gone.
  EXPECT_EQ(entries_of(dir.path()), std::vector<fs::path>{program});
}

// Each case must fail with code "update_install", leave the directory listing unchanged, and keep
// an existing target's old bytes.
TEST(Installer, RefusesWhatItCannotReplaceAndLeavesTheDirectoryAsItWas) {
  struct Case {
    const char* name;
    std::function<fs::path(const TempDir&)> prepare;  // gives the target
    std::string message_start;                         // after the target's path
    bool as_superuser = true;                          // permission bits do not hold the superuser back
  };
  const std::vector<Case> cases = {
      {"no such file", [](const TempDir& d) { return d / "quorvane"; }, "cannot read "},
      {"a directory",
       [](const TempDir& d) {
         fs::create_directory(d / "quorvane");
         return d / "quorvane";
       },
       ""},
      {"a directory that takes no new files",
       [](const TempDir& d) {
         write_file(d / "quorvane", "old program");
         // The file stays readable, but no new entry can be made beside it, so the replacement
         // fails. The superuser ignores these bits, so the case is skipped under effective uid 0.
         fs::permissions(d.path(), fs::perms(0555));
         return d / "quorvane";
       },
       "cannot replace ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.as_superuser && ::geteuid() == 0) continue;
    TempDir dir;
    const auto target = c.prepare(dir);
    const auto before = entries_of(dir.path());
    auto replaced = replace_file_atomically(target, bytes_of("new program"));
    // Write access is restored before any assertion, so an early return from ASSERT still leaves a
    // directory that TempDir can remove.
    fs::permissions(dir.path(), fs::perms(0755));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code(), "update_install");
    const std::string message(replaced.error().message());
    // An empty message_start means the message is the path followed by "is not a regular file".
    // Otherwise the message is the prefix, then the path and ": ", then the system's reason.
    const std::string expected =
        c.message_start.empty() ? target.string() + " is not a regular file" : c.message_start + target.string() + ": ";
    EXPECT_TRUE(message.starts_with(expected)) << message;
    EXPECT_EQ(entries_of(dir.path()), before);
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(read_file(target), "old program");
    }
  }
}

}  // namespace
}  // namespace quorvane::updater
