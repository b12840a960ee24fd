// The start-time repair of the data directory, on real files.
#include "commands/data_dir_repair.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/log_facade.hpp"
#include "bounded_call.hpp"
#include "shell/settings_store.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono;
using testing::directory_names;
using testing::finished_within;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// 2026-12-16 13:45:00.700 UTC: the name keeps whole seconds.
const system_clock::time_point kNow = sys_days{2026y / 12 / 16} + 13h + 45min + 700ms;
// Expected name for a damaged settings file set aside at kNow: the file name, a corrupt marker and
// the UTC time cut to whole seconds, so the 700 ms in kNow leave no trace and two repairs inside
// one second compete for the same name.
const std::string kSetAside = "settings.json.corrupt-20261216T134500Z";

// Gives each case its own TempDir-backed data directory and gathers the warnings that
// repair_data_dir logs, so a case can check both what is left on disk and what was reported.
class DataDirRepairTest : public ::testing::Test {
 protected:
  // The data directory exists before each case; the case that needs it absent removes it. The sink
  // keeps only Warn-level messages.
  DataDirRepairTest() {
    std::filesystem::create_directories(data_dir);
    set_log_sink([this](LogLevel level, std::string_view, std::string_view message) {
      if (level == LogLevel::Warn) warnings.emplace_back(message);
    }, LogLevel::Warn);
  }
  // Detaches the sink, whose lambda captured this, so later logging cannot write into the warnings
  // of a destroyed fixture.
  ~DataDirRepairTest() override { set_log_sink(nullptr, LogLevel::Off); }

  // Clears earlier warnings first so each check sees only what this one repair logged; the time
  // can be passed in to steer the set-aside name to a chosen second.
  void repair(system_clock::time_point now = kNow) {
    warnings.clear();
    repair_data_dir(data_dir, now);
  }

  TempDir temp;
  // Declared after temp because members are built in declaration order, so temp already exists
  // when this path is formed from it.
  std::filesystem::path data_dir = temp / "share" / "com.quorvane.desktop";
  // Text of every Warn message logged since the last repair() call.
  std::vector<std::string> warnings;
};

// Covers truncated JSON, an empty file, a top-level array, string or null, a NUL plus an invalid
// byte, and trailing text after an object; each is moved aside unchanged, warned about once, and
// leaves a store that loads empty and can save.
TEST_F(DataDirRepairTest, SettingsTheStoreWouldRefuseAreSetAsideByteForByte) {
  // The explicit length of 10 keeps the embedded NUL and the 0xff byte; built from the literal
  // alone, the string would stop at the NUL.
  const std::vector<std::string> refused = {
      "{\"gettingStartedSeen\": tru", "", "[1, 2]", "\"text\"", "null", std::string("{\"a\":\"\0\xff\"}", 10),
      "{\"a\": 1} trailing"};
  for (const auto& bytes : refused) {
    // Labels any failure with the input that caused it.
    SCOPED_TRACE(::testing::PrintToString(bytes));
    write_file(data_dir / "settings.json", bytes);
    repair();
    // Only the copy is listed: settings.json itself was moved, not rewritten in place.
    EXPECT_EQ(directory_names(data_dir), std::vector<std::string>{kSetAside});
    EXPECT_EQ(read_file(data_dir / kSetAside), bytes);
    ASSERT_EQ(warnings.size(), 1u);
    // The expected reason comes from parse_store_text on the same bytes, so the check follows the
    // store's own wording.
    EXPECT_EQ(warnings[0], (data_dir / "settings.json").string() + ": " + parse_store_text(bytes).error() +
                               " — kept as " + kSetAside + ", starting with empty settings");

    // The store now starts empty and can save again.
    SettingsStoreRegistry stores([this]() -> std::expected<std::filesystem::path, std::string> { return data_dir; });
    // With settings.json gone, loading gives an empty store rather than an error.
    auto store = stores.load("settings.json");
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_EQ((*store)->length(), 0u);
    (*store)->set("gettingStartedSeen", true);
    EXPECT_TRUE((*store)->save().has_value());
    // Both files go so the next input starts from an empty directory and its copy gets the same
    // base name again.
    std::filesystem::remove(data_dir / kSetAside);
    std::filesystem::remove(data_dir / "settings.json");
  }
}

// Within one second, later copies take -2 and -3 after the base name; a new second gets its own
// base name without a suffix.
TEST_F(DataDirRepairTest, AnEarlierSetAsideCopyIsNeverOverwritten) {
  write_file(data_dir / "settings.json", "first {");
  repair();
  write_file(data_dir / "settings.json", "second {");
  repair();  // the same second: the name is taken
  write_file(data_dir / "settings.json", "third {");
  repair();
  write_file(data_dir / "settings.json", "fourth {");
  // One second on, the time part of the name changes, so no suffix is needed.
  repair(kNow + 1s);

  EXPECT_EQ(directory_names(data_dir), (std::vector<std::string>{kSetAside, kSetAside + "-2", kSetAside + "-3",
                                                                 "settings.json.corrupt-20261216T134501Z"}));
  EXPECT_EQ(read_file(data_dir / kSetAside), "first {");
  EXPECT_EQ(read_file(data_dir / (kSetAside + "-2")), "second {");
  EXPECT_EQ(read_file(data_dir / (kSetAside + "-3")), "third {");
  EXPECT_EQ(read_file(data_dir / "settings.json.corrupt-20261216T134501Z"), "fourth {");
}

// Any existing entry with the base name counts as taken, even a directory: it and its contents
// stay and the copy goes to the -2 name.
TEST_F(DataDirRepairTest, ADirectoryInTheWayOfTheCopysNameIsLeftAlone) {
  std::filesystem::create_directories(data_dir / kSetAside / "inside");
  write_file(data_dir / "settings.json", "{");
  repair();
  EXPECT_TRUE(std::filesystem::exists(data_dir / kSetAside / "inside"));
  EXPECT_EQ(read_file(data_dir / (kSetAside + "-2")), "{");
  // The damaged file was moved away, so the store will start empty.
  EXPECT_FALSE(std::filesystem::exists(data_dir / "settings.json"));
}

TEST_F(DataDirRepairTest, ReadableJsonObjectsAndFilesThatCannotBeReadStay) {
  // A JSON object parses, so it stays without a warning.
  write_file(data_dir / "settings.json", "{\"gettingStartedSeen\": true}");
  repair();
  EXPECT_EQ(directory_names(data_dir), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(warnings.empty());

  // A read that fails is no proof of damage: the store goes on refusing the file with the read error.
  std::filesystem::remove(data_dir / "settings.json");
  // Reading through this link fails with an I/O error, as the load below shows, while the name
  // itself exists.
  std::filesystem::create_symlink("/proc/self/mem", data_dir / "settings.json");
  repair();
  EXPECT_EQ(directory_names(data_dir), std::vector<std::string>{"settings.json"});
  // The link stays a link: it is neither followed nor replaced.
  EXPECT_TRUE(std::filesystem::is_symlink(data_dir / "settings.json"));
  EXPECT_TRUE(warnings.empty());
  SettingsStoreRegistry stores([this]() -> std::expected<std::filesystem::path, std::string> { return data_dir; });
  // The store reports the read error itself instead of finding an empty file.
  EXPECT_EQ(stores.load("settings.json").error(), "Input/output error");

  std::filesystem::remove(data_dir / "settings.json");
  // A directory in the file's place is also left as it is, without a warning.
  std::filesystem::create_directories(data_dir / "settings.json");
  repair();
  EXPECT_TRUE(std::filesystem::is_directory(data_dir / "settings.json"));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DataDirRepairTest, NamedPipesInPlaceOfOurFilesAreNotWaitedOnAndStay) {
  // Opened for reading the usual way, a pipe without a writer holds the caller for good.
  for (const char* name : {"settings.json", "archive_meta.json", "prompt_archive.xlsx", ".settings.json.tmp-Ab12Cd"}) {
    // Pipes stand in for all three data files and for one name that matches the temporary-file
    // form, which must stay too, since it is not a regular file.
    ASSERT_EQ(::mkfifo((data_dir / name).c_str(), 0600), 0) << name;
  }
  // A copy of the path is captured, so the callable does not reach into the fixture through this.
  const auto dir = data_dir;
  // If the repair opened a pipe with no writer and blocked, the ten-second bound turns the hang
  // into a failure.
  ASSERT_TRUE(finished_within(10s, [dir] {
    repair_data_dir(dir, kNow);
    return true;
  })) << "the repair did not return";
  EXPECT_EQ(directory_names(data_dir), (std::vector<std::string>{".settings.json.tmp-Ab12Cd", "archive_meta.json",
                                                                 "prompt_archive.xlsx", "settings.json"}));
  EXPECT_TRUE(warnings.empty());
  // The store refuses the pipe with the reason.
  SettingsStoreRegistry stores([this]() -> std::expected<std::filesystem::path, std::string> { return data_dir; });
  // The store names the file type as its reason instead of blocking on the pipe.
  EXPECT_EQ(stores.load("settings.json").error(), "Is a named pipe, not a regular file");
}

TEST_F(DataDirRepairTest, NothingIsCreatedWhereThereIsNoDataDirectory) {
  std::filesystem::remove_all(data_dir);
  repair();
  // Repair must not create the directory, or any of its parents, on the way.
  EXPECT_FALSE(std::filesystem::exists(data_dir));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DataDirRepairTest, OnlyOurOwnTemporaryFilesInTheDirectoryItselfAreRemoved) {
  TempDir outside;
  write_file(outside / "precious.xlsx", "keep me");
  write_file(outside / ".settings.json.tmp-Ab12Cd", "not in the data directory");

  // Each of these has the form the program uses for its own temporaries: a leading dot,
  // settings.json, archive_meta.json or prompt_archive.xlsx, then .tmp- and six characters. Only
  // these are expected to go.
  const std::vector<std::string> temps = {".prompt_archive.xlsx.tmp-Ab12Cd", ".settings.json.tmp-x9Y8z7",
                                          ".archive_meta.json.tmp-000000"};
  for (const auto& name : temps) write_file(data_dir / name, std::string(4096, 'p'));
  // The same form for files the program does not write: a user's own, or another program's.
  const std::vector<std::string> not_ours = {".notes.txt.tmp-Ab12Cd", ".settings.json.bak.tmp-Ab12Cd",
                                             ".other-store.json.tmp-Ab12Cd"};
  // Near misses: a five-character suffix, no leading dot, an extra extension after the suffix, and
  // the not_ours names built on other base names.
  const std::vector<std::string> kept_files = {"prompt_archive.xlsx", "settings.json", "notes.txt", ".hidden",
                                               ".settings.json.tmp-short", "settings.json.tmp-Ab12Cd",
                                               ".settings.json.tmp-Ab12Cd.bak", not_ours[0], not_ours[1],
                                               not_ours[2]};
  // settings.json holds an empty object so it parses and is not set aside; that would add a second
  // warning.
  for (const auto& name : kept_files) write_file(data_dir / name, name == "settings.json" ? "{}" : "user data");
  // A directory whose name matches the form is kept along with its contents.
  std::filesystem::create_directories(data_dir / ".folder.tmp-Ab12Cd");
  write_file(data_dir / ".folder.tmp-Ab12Cd" / "inside", "x");
  std::filesystem::create_directories(data_dir / "sub");
  // The same name one level down stays: only the data directory itself is searched.
  write_file(data_dir / "sub" / ".settings.json.tmp-Ab12Cd", "x");
  // A matching symlink is kept, and the file it points to outside is not touched.
  std::filesystem::create_symlink(outside / "precious.xlsx", data_dir / ".prompt_archive.xlsx.tmp-Link00");
  // A link to the outside folder must not lead the repair to the temporary-looking file there.
  std::filesystem::create_symlink(outside.path(), data_dir / "linked-folder");

  repair();

  EXPECT_EQ(directory_names(data_dir),
            (std::vector<std::string>{".folder.tmp-Ab12Cd", ".hidden", ".notes.txt.tmp-Ab12Cd",
                                      ".other-store.json.tmp-Ab12Cd", ".prompt_archive.xlsx.tmp-Link00",
                                      ".settings.json.bak.tmp-Ab12Cd", ".settings.json.tmp-Ab12Cd.bak",
                                      ".settings.json.tmp-short", "linked-folder", "notes.txt", "prompt_archive.xlsx",
                                      "settings.json", "settings.json.tmp-Ab12Cd", "sub"}));
  for (const auto& name : not_ours) EXPECT_EQ(read_file(data_dir / name), "user data") << name;
  EXPECT_TRUE(std::filesystem::exists(data_dir / ".folder.tmp-Ab12Cd" / "inside"));
  EXPECT_TRUE(std::filesystem::exists(data_dir / "sub" / ".settings.json.tmp-Ab12Cd"));
  EXPECT_EQ(read_file(outside / "precious.xlsx"), "keep me");
  EXPECT_EQ(read_file(outside / ".settings.json.tmp-Ab12Cd"), "not in the data directory");
  // One warning sums up the removals with their count, three, and the directory.
  EXPECT_EQ(warnings, std::vector<std::string>{"removed 3 temporary files of interrupted writes from " + data_dir.string()});

  // Nothing is left to remove on the second run, so nothing is logged.
  repair();
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace quorvane
