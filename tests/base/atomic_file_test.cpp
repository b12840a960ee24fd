// Temporary files of atomic writes: their names, and what a start-time cleanup may take of them.
#include "base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace quorvane {
namespace {

using testing::directory_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::array<std::string_view, 2> kTargets = {"prompt_archive.xlsx", "settings.json"};

TEST(AtomicFile, TempNamesHaveOneExactForm) {
  for (const char* name : {".prompt_archive.xlsx.tmp-Ab12Cd", ".settings.json.tmp-000000", ".x.tmp-zzzzzz",
                           ".a.tmp-b.tmp-XXXXXX"}) {
    EXPECT_TRUE(is_atomic_write_temp_name(name)) << name;
  }
  EXPECT_EQ(atomic_write_temp_target(".prompt_archive.xlsx.tmp-Ab12Cd"), "prompt_archive.xlsx");
  EXPECT_EQ(atomic_write_temp_target(".a.tmp-b.tmp-XXXXXX"), "a.tmp-b");
  EXPECT_EQ(atomic_write_temp_target("settings.json"), std::nullopt);
  for (const char* name : {"settings.json", "settings.json.tmp-Ab12Cd", ".settings.json.tmp-Ab12C",
                           ".settings.json.tmp-Ab12Cde", ".settings.json.tmp-Ab12C-", ".settings.json.TMP-Ab12Cd",
                           ".settings.json.tmp-Ab12Cd.bak", "..tmp-Ab12Cd", "...tmp-Ab12Cd", "..tmp-Ab12Cd-",
                           ".settings.json.tmp-Ab12Cé", ""}) {
    EXPECT_FALSE(is_atomic_write_temp_name(name)) << name;
  }
}

// A child process that starts `write_file_atomically` and stops in the middle of writing (its
// file size limit is hit and the signal handler stops it), holding its temporary file open.
pid_t start_a_write_and_stop_in_it(const std::filesystem::path& target) {
  pid_t child = ::fork();
  if (child != 0) return child;
  struct sigaction stop_here {};
  stop_here.sa_handler = [](int) { ::raise(SIGSTOP); };
  ::sigaction(SIGXFSZ, &stop_here, nullptr);
  rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  (void)write_file_atomically(target, std::string(64 * 1024, 'w'));
  ::_exit(0);
}

TEST(AtomicFile, AnInterruptedWriteLeavesATempFileThatIsRemovedOnlyOnceItsWriterIsGone) {
  TempDir dir;
  pid_t writer = start_a_write_and_stop_in_it(dir / "prompt_archive.xlsx");
  ASSERT_GT(writer, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
  ASSERT_TRUE(WIFSTOPPED(status));

  auto names = directory_names(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with(".prompt_archive.xlsx.tmp-")) << names[0];
  EXPECT_TRUE(is_atomic_write_temp_name(names[0])) << names[0];

  // A writer that is still at work (here: stopped) keeps its file.
  auto while_writing = remove_abandoned_temp_files(dir.path(), kTargets);
  EXPECT_TRUE(while_writing.removed.empty());
  EXPECT_TRUE(while_writing.failures.empty());
  EXPECT_EQ(directory_names(dir.path()), names);

  ::kill(writer, SIGKILL);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  auto after_kill = remove_abandoned_temp_files(dir.path(), kTargets);
  EXPECT_EQ(after_kill.removed, std::vector<std::filesystem::path>{dir / names[0]});
  EXPECT_TRUE(after_kill.failures.empty());
  EXPECT_TRUE(directory_names(dir.path()).empty());
}

TEST(AtomicFile, AMissingDirectoryHasNothingToRemove) {
  TempDir dir;
  auto cleanup = remove_abandoned_temp_files(dir / "missing", kTargets);
  EXPECT_TRUE(cleanup.removed.empty());
  EXPECT_TRUE(cleanup.failures.empty());
}

TEST(AtomicFile, OnlyTheTemporaryFilesOfTheNamedTargetsAreRemoved) {
  TempDir dir;
  const std::vector<std::string> ours = {".prompt_archive.xlsx.tmp-Ab12Cd", ".settings.json.tmp-000000"};
  // The same form for other names: a user's editor or another program may write these.
  const std::vector<std::string> others = {".notes.txt.tmp-Ab12Cd", ".settings.json.bak.tmp-Ab12Cd",
                                           ".Settings.json.tmp-Ab12Cd", ".settings.tmp-Ab12Cd",
                                           ".prompt_archive.xlsx.tmp-Ab12Cd.tmp-Zz99Yy"};
  for (const auto& name : ours) write_file(dir / name, "interrupted");
  for (const auto& name : others) write_file(dir / name, "someone else's");

  auto cleanup = remove_abandoned_temp_files(dir.path(), kTargets);
  EXPECT_EQ(cleanup.removed.size(), ours.size());
  EXPECT_TRUE(cleanup.failures.empty());
  std::vector<std::string> left = others;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(directory_names(dir.path()), left);
  for (const auto& name : others) EXPECT_EQ(read_file(dir / name), "someone else's") << name;

  // With no targets nothing is anyone's to remove.
  write_file(dir / ours[0], "interrupted");
  EXPECT_TRUE(remove_abandoned_temp_files(dir.path(), {}).removed.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / ours[0]));
}

}  // namespace
}  // namespace quorvane
