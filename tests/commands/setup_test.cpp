/*
 * Exercises startup of the prompt-archive state. It covers how the initial state is built from the
 * workbook, the metadata file and the archive entry of settings.json, and how setup fails. It also
 * covers how setup sets aside a settings file that is not JSON and removes leftover temporary
 * workbooks, which state and log record it leaves for the commands, and the automation-mode page
 * reload. Each test writes files into the fixture's temporary data directory, then calls
 * initial_archive_state, setup_app or the reload closure through the fake application handle.
 */
#include "commands/setup.hpp"

#include <thread>

#include "archive/stored_archive.hpp"
#include "commands/archive_commands.hpp"
#include "command_fixture.hpp"
#include "commands/e2e.hpp"
#include "base/log_facade.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::CommandTest;
using testing::ScopedEnv;
using testing::write_file;

class SetupTest : public CommandTest {
 protected:
  // Copies the fixture's source workbook into the data directory under the name the archive loader
  // reads.
  void store_workbook() {
    std::filesystem::create_directories(data_dir);
    std::filesystem::copy_file(source, data_dir / "prompt_archive.xlsx");
  }
  void store_meta(const ArchiveMeta& meta) { write_file(data_dir / "archive_meta.json", archive_meta_file_text(meta)); }
  // Rewrites the whole settings file with only an archive key, so each call replaces the previous
  // entry.
  void store_entry(const json& entry) {
    std::filesystem::create_directories(data_dir);
    write_file(data_dir / "settings.json", json{{"archive", entry}}.dump());
  }
  // Records a test failure when no state could be built, and returns no metadata in that case.
  std::optional<ArchiveMeta> initial_meta() {
    auto state = initial_archive_state(*app);
    EXPECT_TRUE(state.has_value());
    return state ? state->meta : std::nullopt;
  }
};

TEST_F(SetupTest, AnEmptyDirectoryGivesAnEmptyStateAndStillOpensTheSettings) {
  auto state = initial_archive_state(*app);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->meta || state->catalog);
  EXPECT_NE(app->settings_stores().get_store("settings.json"), nullptr);
  // Opening the settings store must not create the data directory.
  EXPECT_FALSE(std::filesystem::exists(data_dir));
}

TEST_F(SetupTest, DecisionTableForTheMetadata) {
  store_workbook();
  // With only the workbook present, the metadata falls back to the workbook's own name and an
  // import time of zero.
  EXPECT_EQ(initial_meta(), (ArchiveMeta{"prompt_archive.xlsx", 0}));  // fallback

  store_meta({"from-file.xlsx", 11});
  EXPECT_EQ(initial_meta(), (ArchiveMeta{"from-file.xlsx", 11}));

  // A bare string, null, a number and an object whose importedAt is not an integer are all passed
  // over, leaving the metadata file in charge.
  for (const json& ignored : {json("a.xlsx"), json(nullptr), json(5), json{{"importedAt", 5.0}, {"originalName", "x"}}}) {
    store_entry(ignored);
    // The store keeps what it last read, so each rewrite needs a reload before the next check.
    app->settings_stores().get_store("settings.json")->reload();
    EXPECT_EQ(initial_meta(), (ArchiveMeta{"from-file.xlsx", 11})) << ignored.dump();
  }

  // Minus zero as written in the file: the settings store's parser folds it into a signed zero.
  for (const char* text : {R"({"archive":{"importedAt":-0,"originalName":"minus.xlsx"}})",
                           R"({"archive":["minus.xlsx",-0]})"}) {
    write_file(data_dir / "settings.json", text);
    app->settings_stores().get_store("settings.json")->reload();
    EXPECT_EQ(initial_meta(), (ArchiveMeta{"from-file.xlsx", 11})) << text;
  }

  // A well-formed entry, either as an object or as a [name, time] array, takes precedence over the
  // metadata file.
  store_entry(json{{"importedAt", 22}, {"originalName", "from-settings.xlsx"}});
  app->settings_stores().get_store("settings.json")->reload();
  EXPECT_EQ(initial_meta(), (ArchiveMeta{"from-settings.xlsx", 22}));

  store_entry(json::array({"array-form.xlsx", 33}));
  app->settings_stores().get_store("settings.json")->reload();
  EXPECT_EQ(initial_meta(), (ArchiveMeta{"array-form.xlsx", 33}));
}

TEST_F(SetupTest, AnEntryWithoutALoadableWorkbookIsIgnored) {
  store_entry(json{{"importedAt", 22}, {"originalName", "from-settings.xlsx"}});
  store_meta({"from-file.xlsx", 11});
  // Without a workbook, both the entry and the metadata are ignored, and the result is an empty
  // state rather than an error.
  auto missing = initial_archive_state(*app);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->meta || missing->catalog);

  // Bytes that do not load as a workbook are treated like a missing workbook.
  write_file(data_dir / "prompt_archive.xlsx", "damaged");
  auto damaged = initial_archive_state(*app);
  ASSERT_TRUE(damaged.has_value());
  EXPECT_FALSE(damaged->meta || damaged->catalog);
}

TEST_F(SetupTest, SetupFailsOnTheDataDirectoryAndOnUnreadableMetadata) {
  app->data_dir_error = "could not determine the home directory";
  auto no_dir = setup_app(app);
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error(), "catalog error: app data dir: could not determine the home directory");
  // A failed setup registers no shared archive state.
  EXPECT_EQ(app->managed_state().get<SharedArchiveState>(), nullptr);

  app->data_dir_error.reset();
  store_workbook();
  // Reading /proc/self/mem from its start fails with an I/O error, so the metadata file exists but
  // cannot be read.
  std::filesystem::create_symlink("/proc/self/mem", data_dir / "archive_meta.json");
  auto unreadable = setup_app(app);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "catalog error: meta read: Input/output error");
}

TEST_F(SetupTest, ASettingsFileThatIsNotJsonIsSetAsideSoArchiveCommandsRecordAgain) {
  store_workbook();
  store_meta({"from-file.xlsx", 11});
  const std::string damaged = R"({"archive": {"importedAt": 22, "originalName": "from-settings.xl)";
  write_file(data_dir / "settings.json", damaged);
  write_file(data_dir / ".prompt_archive.xlsx.tmp-Ab12Cd", "half a workbook");

  ASSERT_TRUE(setup_app(app).has_value());
  auto status = json::parse(status_json());
  // The original name comes from the metadata file, because the entry in the truncated settings
  // file is lost.
  EXPECT_EQ(status["originalName"], "from-file.xlsx");  // the entry went with the damaged file
  std::vector<std::string> set_aside;
  for (const auto& name : testing::directory_names(data_dir)) {
    if (name.starts_with("settings.json.corrupt-")) set_aside.push_back(name);
  }
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_EQ(testing::read_file(data_dir / set_aside[0]), damaged);
  // Setup also removes a leftover temporary workbook from an interrupted write.
  EXPECT_FALSE(std::filesystem::exists(data_dir / ".prompt_archive.xlsx.tmp-Ab12Cd"));

  auto state = app->managed_state().get<SharedArchiveState>();
  ASSERT_TRUE(import_from_path(*app, *state, second_source).has_value());
  EXPECT_EQ(settings_file()["archive"]["originalName"], "second.xlsx");
  EXPECT_TRUE(call("clear_archive").resolved);
  EXPECT_FALSE(settings_file().contains("archive"));
  // Later writes go to a fresh settings file and leave the set-aside copy untouched.
  EXPECT_EQ(testing::read_file(data_dir / set_aside[0]), damaged);
}

TEST_F(SetupTest, SetupRegistersTheStateTheCommandsUse) {
  store_workbook();
  store_meta({"from-file.xlsx", 11});
  std::vector<std::string> records;
  set_log_sink([&](LogLevel, std::string_view target, std::string_view message) {
    records.push_back(std::string(target) + " " + std::string(message));
  }, LogLevel::Info);
  auto setup = setup_app(app);
  // The sink captures the local records vector by reference, so it is removed before any assertion
  // can leave the test early.
  set_log_sink(nullptr, LogLevel::Off);
  ASSERT_TRUE(setup.has_value()) << setup.error();
  // Exactly one Info-level record is expected: the load message naming the stored workbook.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "quorvane::commands loaded prompt archive from " + (data_dir / "prompt_archive.xlsx").string());

  auto status = json::parse(status_json());
  EXPECT_EQ(status["loaded"], true);
  EXPECT_EQ(status["originalName"], "from-file.xlsx");
  EXPECT_EQ(status["importedAt"], 11);
}

TEST_F(SetupTest, AutomationModeReloadsThePageOnceAndSetsTheFlag) {
  {
    // A value with a trailing space does not turn on automation mode, so nothing is posted even
    // after twice the reload delay.
    ScopedEnv e2e("QUORVANE_E2E", "1 ");
    ASSERT_TRUE(setup_app(app).has_value());
    std::this_thread::sleep_for(E2E_RELOAD_DELAY * 2);
    EXPECT_EQ(app->posted_count(), 0u);
  }
  ScopedEnv e2e("QUORVANE_E2E", "1");
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(setup_app(app).has_value());
  // Polls for the posted reload for up to ten seconds instead of sleeping a fixed time.
  while (app->posted_count() == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, E2E_RELOAD_DELAY);
  ASSERT_EQ(app->posted_count(), 1u);
  EXPECT_TRUE(app->window->calls.empty());  // nothing touches the window off the main thread
  // Running the posted closure on the test thread performs the reload: it navigates to the start
  // URL, then sets the automation flag.
  app->run_posted();
  EXPECT_EQ(app->window->calls,
            (std::vector<std::string>{"navigate quorvane://localhost/", "eval window.__QUORVANE_E2E__ = true;"}));
}

TEST_F(SetupTest, TheReloadClosureSkipsWhatFailsAndGoesOn) {
  app->start_url_ = "not a url";
  // An unparsable start URL skips navigation, but the flag is still set.
  reload_frontend_closure(app)();
  EXPECT_EQ(app->window->calls, std::vector<std::string>{"eval window.__QUORVANE_E2E__ = true;"});

  app->window->calls.clear();
  app->start_url_ = "quorvane://localhost/";
  app->window->navigate_error = "refused";
  // The fake window records the failing navigation before refusing it, and the flag script still
  // runs afterwards.
  reload_frontend_closure(app)();
  EXPECT_EQ(app->window->calls,
            (std::vector<std::string>{"navigate quorvane://localhost/", "eval window.__QUORVANE_E2E__ = true;"}));

  app->window.reset();
  // Only the absence of a crash is checked here.
  reload_frontend_closure(app)();  // no window: nothing happens
}

}  // namespace
}  // namespace quorvane
