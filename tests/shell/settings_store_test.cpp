/*
 * Exercises a registry that opens named JSON key-value stores under one per-application data
 * directory, and the stores it hands out. The registry keeps one shared store per normalized name.
 * Each store holds its map in key order and can be seeded from defaults. It saves either on
 * request or after a debounce delay, writing pretty JSON to a temporary file beside the target and
 * renaming it into place. Names are checked before any disk access, and the data directory is
 * resolved through a callback and created only when a save needs it.
 */
#include "shell/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "bounded_call.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::directory_names;
using testing::finished_within;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using nlohmann::json;

// With auto_save empty no background saver runs, so the file changes only when a test calls save()
// itself.
StoreOptions manual_save() {
  StoreOptions options;
  options.auto_save = std::nullopt;
  return options;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return temp / "data" / "com.quorvane.desktop"; }
  // The callback reads temp only when it is called, after the fixture is fully built, so declaring
  // registry before temp does not reach an unbuilt member.
  SettingsStoreRegistry registry{[this]() -> std::expected<std::filesystem::path, std::string> { return data_dir(); }};
  TempDir temp;
};

// Reads come back sorted by key, alpha before zeta, whatever the insertion order. Setting an
// existing key replaces its value without adding a key, and erase reports whether a key was
// actually removed.
TEST_F(SettingsStoreTest, OperationsSeeOneKeyValueMapInKeyOrder) {
  auto store = *registry.load("settings.json", manual_save());
  store->set("zeta", 1);
  store->set("alpha", json{{"b", 2}});
  store->set("zeta", "again");

  EXPECT_EQ(store->get("zeta"), json("again"));
  EXPECT_EQ(store->get("missing"), std::nullopt);
  EXPECT_TRUE(store->has("alpha"));
  EXPECT_FALSE(store->has("missing"));
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(store->values(), (std::vector<json>{json{{"b", 2}}, json("again")}));
  ASSERT_EQ(store->entries().size(), 2u);
  EXPECT_EQ(store->entries()[1], (SettingsStore::Entry{"zeta", "again"}));
  EXPECT_EQ(store->length(), 2u);
  EXPECT_TRUE(store->erase("zeta"));
  EXPECT_FALSE(store->erase("zeta"));
  store->clear();
  EXPECT_EQ(store->length(), 0u);
}

// reset restores exactly the defaults and drops keys added since, while clear removes even the
// keys that came from defaults.
TEST_F(SettingsStoreTest, DefaultsSeedANewStoreAndResetReturnsToThem) {
  StoreOptions options = manual_save();
  options.defaults = json{{"theme", "dark"}};
  auto store = *registry.load("prefs.json", options);
  EXPECT_EQ(store->get("theme"), json("dark"));
  store->set("theme", "light");
  store->set("extra", true);
  store->reset();
  EXPECT_EQ(store->keys(), std::vector<std::string>{"theme"});
  EXPECT_EQ(store->get("theme"), json("dark"));
  store->clear();
  EXPECT_FALSE(store->has("theme"));
}

// Saved text has sorted keys, two-space indentation and no trailing newline, and the directory
// listing shows that no temporary file is left behind.
TEST_F(SettingsStoreTest, SaveWritesPrettyJsonAndANewRegistryReadsItBack) {
  auto store = *registry.load("settings.json", manual_save());
  store->set("gettingStartedSeen", true);
  store->set("archive", json{{"originalName", "My prompts.xlsx"}, {"importedAt", 1700000000}});
  ASSERT_TRUE(store->save());

  // The data directory did not exist: save creates it.
  EXPECT_EQ(read_file(data_dir() / "settings.json"),
            "{\n  \"archive\": {\n    \"importedAt\": 1700000000,\n    \"originalName\": \"My prompts.xlsx\"\n  },\n"
            "  \"gettingStartedSeen\": true\n}");
  EXPECT_EQ(directory_names(data_dir()), std::vector<std::string>{"settings.json"});

  // A second registry has no cached store for the name, so its values can only have come from the
  // file.
  SettingsStoreRegistry again([this]() -> std::expected<std::filesystem::path, std::string> { return data_dir(); });
  auto reopened = *again.load("settings.json", manual_save());
  EXPECT_EQ(reopened->get("gettingStartedSeen"), json(true));
  EXPECT_EQ(reopened->get("archive")->at("importedAt"), 1700000000);
}

// "./settings.json" is normalized to the same name, so both callers receive the same pointer and
// see each other's writes. get_store never opens anything and gives null for a name not yet
// loaded.
TEST_F(SettingsStoreTest, OneStorePerNameSharedByEveryCaller) {
  auto page = *registry.load("settings.json");
  auto back_end = *registry.load("./settings.json");
  EXPECT_EQ(page.get(), back_end.get());
  EXPECT_EQ(registry.get_store("settings.json").get(), page.get());
  EXPECT_EQ(registry.get_store("other.json"), nullptr);
  page->set("k", 1);
  EXPECT_EQ(back_end->get("k"), json(1));
}

// create_new ignores the file's content, so "old" never appears; the file itself is not read or
// removed by the load.
TEST_F(SettingsStoreTest, CreateNewStartsFromDefaultsIgnoringTheFile) {
  std::filesystem::create_directories(data_dir());
  write_file(data_dir() / "settings.json", R"({"old":1})");
  StoreOptions options = manual_save();
  options.create_new = true;
  options.defaults = json{{"fresh", 2}};
  auto store = *registry.load("settings.json", options);
  EXPECT_EQ(store->keys(), std::vector<std::string>{"fresh"});
}

// reload replaces the in-memory map with the file, so k becomes 2 and the disk-only key n raises
// the length to 2.
TEST_F(SettingsStoreTest, ReloadReadsChangesMadeOnDisk) {
  auto store = *registry.load("settings.json", manual_save());
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  write_file(data_dir() / "settings.json", R"({"k":2,"n":3})");
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->get("k"), json(2));
  EXPECT_EQ(store->length(), 2u);
}

TEST_F(SettingsStoreTest, StoreNamesStayInsideTheDataDirectory) {
  // A parent-directory escape, an absolute path and an empty name are all refused.
  for (const char* name : {"../escape.json", "/etc/passwd", "a/../../b.json", ""}) {
    auto store = registry.load(name);
    EXPECT_FALSE(store.has_value()) << name;
  }
}

// The error text is the system's reason. A file that fails to parse or whose top level is not an
// object also fails to load, and the file's bytes stay as they were.
TEST_F(SettingsStoreTest, UnreadableOrUndecodableFilesFailToOpenAndStayUntouched) {
  std::filesystem::create_directories(data_dir() / "dir.json");
  auto directory = registry.load("dir.json");
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "Is a directory");

  write_file(data_dir() / "broken.json", "{not json");
  EXPECT_FALSE(registry.load("broken.json").has_value());
  write_file(data_dir() / "array.json", "[1,2]");
  EXPECT_FALSE(registry.load("array.json").has_value());
  EXPECT_EQ(read_file(data_dir() / "broken.json"), "{not json");
}

TEST_F(SettingsStoreTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  auto store = *registry.load("settings.json", manual_save());
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  ::chmod((data_dir() / "settings.json").c_str(), 0600);

  // A directory in place of the file: the rename cannot replace it.
  std::filesystem::remove(data_dir() / "settings.json");
  std::filesystem::create_directories(data_dir() / "settings.json" / "inner");
  store->set("k", 2);
  auto saved = store->save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_EQ(directory_names(data_dir()), std::vector<std::string>{"settings.json"});

  // A data directory that cannot be created (a regular file is in its place).
  TempDir other;
  write_file(other / "file", "x");
  // The data directory path runs through a regular file. The load still succeeds because it
  // creates nothing; only the save reports "Not a directory".
  SettingsStoreRegistry blocked([&]() -> std::expected<std::filesystem::path, std::string> { return other / "file" / "app"; });
  auto orphan = *blocked.load("settings.json", manual_save());
  EXPECT_EQ(orphan->save().error(), "Not a directory");
}

// The existing file's mode is carried over to the file that replaces it, so 0600 survives the
// save.
TEST_F(SettingsStoreTest, SavingKeepsThePermissionBitsOfTheFile) {
  auto store = *registry.load("settings.json", manual_save());
  ASSERT_TRUE(store->save());
  ::chmod((data_dir() / "settings.json").c_str(), 0600);
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  struct stat info {};
  ASSERT_EQ(::stat((data_dir() / "settings.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Both changes fall within one 20 ms debounce window. The loop polls up to 500 × 10 ms, about 5 s,
// until the second key shows up, and the full text then proves both changes landed in a single
// write.
TEST_F(SettingsStoreTest, AutoSaveWritesShortlyAfterTheLastChange) {
  StoreOptions options;
  options.auto_save = std::chrono::milliseconds(20);
  auto store = *registry.load("settings.json", options);
  store->set("gettingStartedSeen", true);
  store->set("count", 3);
  const auto file = data_dir() / "settings.json";
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text = read_file(file);
    if (text.find("count") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "{\n  \"count\": 3,\n  \"gettingStartedSeen\": true\n}");
}

// These delays would put the deadline past the clock's range. After 300 ms with no file, the store
// is shown waiting rather than saving at once, and the 20 s bound on the whole block shows the
// destructor does not wait for that deadline.
TEST_F(SettingsStoreTest, DelaysPastTheClockWaitAsLongAsItCanAndNegativeOnesNotAtAll) {
  std::filesystem::create_directories(data_dir());
  // The deadline of these overflowed the clock: a sanitizer aborted, a release build saved at once.
  for (const auto delay : {std::chrono::milliseconds(10'000'000'000'000), std::chrono::milliseconds::max()}) {
    SCOPED_TRACE(delay.count());
    const auto file = data_dir() / "far.json";
    // Bounded: the store's destructor must still stop its waiting saver at once.
    auto saved_early = finished_within(20s, [file, delay] {
      StoreOptions options;
      options.auto_save = delay;
      SettingsStore store(file, options);
      store.set("k", 1);
      store.set("k", 2);  // a second change moves the deadline again
      std::this_thread::sleep_for(300ms);
      return std::filesystem::exists(file);
    });
    ASSERT_TRUE(saved_early.has_value()) << "the store did not end";
    EXPECT_FALSE(*saved_early);
  }

  StoreOptions negative;
  negative.auto_save = std::chrono::milliseconds(-5);
  SettingsStore store(data_dir() / "soon.json", negative);
  store.set("k", 1);
  for (int i = 0; i < 500 && !std::filesystem::exists(data_dir() / "soon.json"); ++i) std::this_thread::sleep_for(10ms);
  // A negative delay means saving as soon as the saver runs, not never: the file appears within
  // the polling window.
  EXPECT_EQ(read_file(data_dir() / "soon.json"), "{\n  \"k\": 1\n}");
}

TEST_F(SettingsStoreTest, NamesTheFileSystemCannotTakeAreRefusedBeforeAnythingIsTouched) {
  const std::string long_part(256, 'c');
  // The limits are at most 4095 bytes for the whole path and 255 per folder. File names get 243
  // bytes, because "." plus ".tmp-" plus six characters adds 12 and 243 + 12 = 255. A NUL anywhere
  // is refused, including a trailing one.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {std::string(65536, 'a'), "expected a path of at most 4095 bytes, not 65536"},
      {std::string("a\0b.json", 8), "expected a path without NUL characters"},
      {std::string("settings.json\0", 14), "expected a path without NUL characters"},
      {"sub/" + long_part + "/x.json", "expected folder names of at most 255 bytes, not 256"},
      // A save writes ".{name}.tmp-XXXXXX" beside the file, 12 bytes longer.
      {long_part, "expected a file name of at most 243 bytes, not 256"},
      {"sub/" + std::string(244, 'f'), "expected a file name of at most 243 bytes, not 244"},
  };
  for (const auto& [name, reason] : refused) {
    SCOPED_TRACE(name.substr(0, 40));
    auto store = registry.load(name);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), "the store path is unusable: " + reason);
    EXPECT_EQ(registry.get_store(name), nullptr);
  }
  // Refused names leave no trace: nothing is registered and the data directory is never created.
  EXPECT_FALSE(std::filesystem::exists(data_dir()));

  // What the file system takes still loads and saves: the longest names, a path of folders.
  const std::vector<std::string> taken = {std::string(243, 'n'), std::string(255, 'F') + "/x.json", "sub/dir/x.json",
                                          "a//b.json"};
  for (const auto& name : taken) {
    auto store = registry.load(name, manual_save());
    ASSERT_TRUE(store.has_value()) << store.error();
    (*store)->set("k", 1);
    ASSERT_TRUE((*store)->save()) << name;
    EXPECT_EQ(read_file(data_dir() / name), "{\n  \"k\": 1\n}");
  }
}

// Opening a FIFO for reading blocks until a writer appears, so the load must check the file type
// first. The 10 s bound turns a hang into a failure, and the pipe is left in place.
TEST_F(SettingsStoreTest, AFileThatIsNotARegularFileIsRefusedWithoutWaitingOnIt) {
  const auto dir = data_dir();
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "settings.json").c_str(), 0600), 0);
  auto opened = finished_within(10s, [dir]() -> std::expected<void, std::string> {
    SettingsStoreRegistry stores([dir]() -> std::expected<std::filesystem::path, std::string> { return dir; });
    auto store = stores.load("settings.json");
    if (!store) return std::unexpected(store.error());
    return {};
  });
  ASSERT_TRUE(opened.has_value()) << "the load did not return";
  EXPECT_EQ(*opened, std::unexpected(std::string("Is a named pipe, not a regular file")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "settings.json"));
}

TEST_F(SettingsStoreTest, SaveAllWritesEveryOpenStoreAndReportsFailures) {
  auto first = *registry.load("settings.json", manual_save());
  auto second = *registry.load("more.json", manual_save());
  first->set("a", 1);
  second->set("b", 2);
  // Putting a directory where more.json would go makes only that store's save fail, and save_all
  // still writes the other one.
  std::filesystem::create_directories(data_dir() / "more.json" / "x");
  auto failures = registry.save_all();
  EXPECT_EQ(read_file(data_dir() / "settings.json"), "{\n  \"a\": 1\n}");
  ASSERT_EQ(failures.size(), 1u);
  // Each failure text carries the store's name before the system's reason.
  EXPECT_NE(failures[0].find("more.json: Is a directory"), std::string::npos);
}

// Four threads each write their own key 50 times, saving after every write. The file must end with
// 49, the last value, for each key, and the overlapping saves must leave no temporary file.
TEST_F(SettingsStoreTest, ConcurrentWritersAndSavesNeverLoseTheLastValue) {
  auto store = *registry.load("settings.json", manual_save());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 50; ++i) {
        store->set("k" + std::to_string(t), i);
        ASSERT_TRUE(store->save());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(store->save());
  auto saved = json::parse(read_file(data_dir() / "settings.json"));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(saved["k" + std::to_string(t)], 49);
  EXPECT_EQ(directory_names(data_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace quorvane
