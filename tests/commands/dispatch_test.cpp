/*
 * Sends commands through dispatch_command on the CommandTest fixture and checks each JSON reply
 * and whether it resolved. Several cases hold the archive state's lock on the test thread and make
 * the call through std::async with a ten-second wait, so a command that reached the lock before
 * refusing shows up as a timeout instead of an answer. Other cases change the environment switch,
 * the window, the start URL or the files in the data directory between calls. This shows the order
 * in which arguments, gates, the lock and the settings store are checked, and what state a failure
 * leaves behind.
 */
#include <future>

#include "command_fixture.hpp"
#include "commands/archive_commands.hpp"
#include "commands/setup.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::CommandTest;
using testing::error_record;
using testing::kEmptyStatus;
using testing::make_request;
using testing::PendingReply;
using testing::ScopedEnv;

using DispatchTest = CommandTest;

// With no archive loaded, archive_status gives the empty status whatever the payload, even bytes,
// while random_compose refuses with no_archive.
TEST_F(DispatchTest, ArchiveStatusWithNothingLoadedIgnoresThePayload) {
  manage();
  EXPECT_EQ(call("archive_status").json, kEmptyStatus);
  EXPECT_EQ(call("archive_status", json{{"extra", 1}, {"query", 5}}).json, kEmptyStatus);
  EXPECT_EQ(call("archive_status", RawBytes{{1, 2, 3}}).json, kEmptyStatus);
  auto random = call("random_compose", json{{"anything", true}});
  EXPECT_FALSE(random.resolved);
  EXPECT_EQ(random.json, error_record("no_archive", "no archive loaded — upload an .xlsx prompt archive first"));
}

// Names must match exactly. Changed case, spaces, a prefix, a plugin-style name or an empty name
// each return false, leave the request unanswered and keep its command text for the caller to
// refuse.
TEST_F(DispatchTest, NamesThatAreNotExactlyACommandAreLeftToTheShell) {
  manage();
  for (const char* name : {"Archive_status", " archive_status", "archive_status ", "archive", "plugin:store|get",
                           "import_archive_", ""}) {
    PendingReply pending;
    CommandRequest request = make_request(app, name, json::object(), pending);
    EXPECT_FALSE(dispatch_command(request)) << name;
    EXPECT_EQ(request.command, name);
    EXPECT_FALSE(request.reply.answered());
    // Refuses the request the way the shell would for an unknown name.
    request.reply.refuse(command_not_found_text(request.command));
    // The reply is the refusal text dumped as a JSON string, such as "Command archive not found"
    // in quotes.
    EXPECT_EQ(pending.get().json, json("Command " + std::string(name) + " not found").dump());
  }
}

TEST_F(DispatchTest, TextArgumentsAreRefusedBeforeTheBodyRuns) {
  auto state = manage();
  // The test holds the archive lock: a body that tried to take it would never answer.
  auto guard = state->lock();
  ASSERT_TRUE(guard.has_value());
  struct Case {
    CommandPayload payload;
    std::string refusal;
  };
  const std::string prefix = "invalid args `query` for command `compose_query`: ";
  // Missing keys, including a wrong-case key and an array payload, wrong JSON types and a bytes
  // payload. Each refusal names the argument and the command, then the reason.
  const Case cases[] = {
      {json::object(), prefix + "command compose_query missing required key query"},
      {json{{"Query", "1 1/1"}}, prefix + "command compose_query missing required key query"},
      {json::array({"1 1/1"}), prefix + "command compose_query missing required key query"},
      {json{{"query", 5}}, prefix + "invalid type: integer `5`, expected a string"},
      {json{{"query", -2}}, prefix + "invalid type: integer `-2`, expected a string"},
      {json{{"query", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
      {json{{"query", true}}, prefix + "invalid type: boolean `true`, expected a string"},
      {json{{"query", nullptr}}, prefix + "invalid type: null, expected a string"},
      {json{{"query", json::array()}}, prefix + "invalid type: sequence, expected a string"},
      {json{{"query", json::object()}}, prefix + "invalid type: map, expected a string"},
      {RawBytes{{'1'}},
       prefix + "command compose_query expected a value for key query but the IPC call used a bytes payload"},
  };
  for (const auto& [payload, refusal] : cases) {
    // The payload is copied into the lambda so each async call has its own. A body that reached
    // the held lock would never answer and fail the wait.
    auto answered = std::async(std::launch::async, [&, payload = payload] { return call("compose_query", payload); });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << refusal;
    auto outcome = answered.get();
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.json, json(refusal).dump());
  }
}

// With no catalog, compose_query answers no_archive before it reads the query, so an empty or
// garbage query gets that code too.
TEST_F(DispatchTest, ComposeChecksForACatalogBeforeParsing) {
  auto state = manage();
  for (const char* query : {"", "garbage", "2 1/1 1/1 1/1"}) {
    auto outcome = call("compose_query", json{{"query", query}});
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.json, error_record("no_archive", "no archive loaded — upload an .xlsx prompt archive first"));
  }

  ASSERT_TRUE(import_from_path(*app, *state, source).has_value());
  auto composed = call("compose_query", json{{"query", "2 1/1 1/1 1/1"}});
  ASSERT_TRUE(composed.resolved) << composed.json;
  auto result = json::parse(composed.json);
  // The echoed query writes each 1/1 term as 1lvl1.
  EXPECT_EQ(result["query"], "2 1lvl1 1lvl1 1lvl1");
  EXPECT_NE(result["prompt"].get<std::string>().find("a tall woman"), std::string::npos);

  auto empty = call("compose_query", json{{"query", ""}});
  EXPECT_FALSE(empty.resolved);
  // Once a catalog exists, an empty query fails for a different reason.
  EXPECT_NE(json::parse(empty.json)["code"], "no_archive");

  auto random = call("random_compose");
  ASSERT_TRUE(random.resolved) << random.json;
  EXPECT_EQ(json::parse(random.json)["parts"].size(), 5u);
}

// Only the exact value 1 turns the switch on. The value changes between cases in one run and the
// answer follows it, so the variable is read on each call rather than kept from the first one.
TEST_F(DispatchTest, IsE2eSessionReadsTheSwitchAtEveryCall) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"1", true}, {"1 ", false}, {" 1", false}, {"1\n", false},
      {"01", false},    {"true", false}, {"yes", false}, {"", false}, {"0", false},
  };
  for (const auto& [value, on] : cases) {
    ScopedEnv e2e("QUORVANE_E2E", value);
    auto outcome = call("is_e2e_session", RawBytes{});
    EXPECT_TRUE(outcome.resolved);
    EXPECT_EQ(outcome.json, on ? "true" : "false") << (value ? value : "(unset)");
  }
}

// The missing path key is reported before the switch is checked. With the switch off, an existing
// and a missing file both get e2e_disabled, and neither the status nor the data directory changes.
TEST_F(DispatchTest, ImportFromPathIsGatedAfterItsArgumentsAreTaken) {
  auto state = manage();
  auto missing = call("import_archive_from_path");
  EXPECT_EQ(missing.json,
            json("invalid args `path` for command `import_archive_from_path`: command import_archive_from_path missing "
                 "required key path")
                .dump());

  for (const auto& path : {source.string(), (temp / "does-not-exist.xlsx").string()}) {
    auto disabled = call("import_archive_from_path", json{{"path", path}});
    EXPECT_EQ(disabled.json,
              error_record("e2e_disabled", "import_archive_from_path requires QUORVANE_E2E=1"));
  }
  EXPECT_EQ(status_json(), kEmptyStatus);
  // The refused imports did not even create the data directory.
  EXPECT_FALSE(std::filesystem::exists(data_dir));

  ScopedEnv e2e("QUORVANE_E2E", "1");
  auto imported = call("import_archive_from_path", json{{"path", source.string()}});
  ASSERT_TRUE(imported.resolved) << imported.json;
  EXPECT_EQ(json::parse(imported.json)["originalName"], "My prompts.xlsx");
  EXPECT_EQ(status_json(), imported.json);

  // A file URL is taken as a file name, not converted.
  auto url = call("import_archive_from_path", json{{"path", "file://" + source.string()}});
  EXPECT_FALSE(url.resolved);
  EXPECT_NE(json::parse(url.json)["message"].get<std::string>().find("failed to open workbook file://"),
            std::string::npos);
  EXPECT_EQ(status_json(), imported.json);
}

// The NUL is kept by the explicit length, and the refusal leaves status, settings, meta and stored
// workbook as the first import wrote them.
TEST_F(DispatchTest, ImportFromPathRefusesAPathHoldingANul) {
  auto state = manage();
  ScopedEnv e2e("QUORVANE_E2E", "1");
  ASSERT_TRUE(call("import_archive_from_path", json{{"path", source.string()}}).resolved);
  const auto status = status_json();
  const auto settings = settings_file();
  const auto meta = testing::read_file(data_dir / "archive_meta.json");

  // Cut at the NUL, the path would name second.xlsx, a workbook.
  const std::string path = second_source.string() + std::string("\0junk", 5);
  auto refused = call("import_archive_from_path", json{{"path", path}});
  ASSERT_FALSE(refused.resolved);
  EXPECT_EQ(refused.json,
            error_record("catalog", "failed to open workbook " + path + ": the path holds a NUL character"));
  EXPECT_EQ(status_json(), status);
  EXPECT_EQ(settings_file(), settings);
  EXPECT_EQ(testing::read_file(data_dir / "archive_meta.json"), meta);
  EXPECT_EQ(testing::read_file(data_dir / "prompt_archive.xlsx"), testing::read_file(source));
}

TEST_F(DispatchTest, ReloadFrontendNavigatesOnlyInAutomationMode) {
  EXPECT_EQ(call("e2e_reload_frontend").json,
            error_record("e2e_disabled", "e2e_reload_frontend requires QUORVANE_E2E=1"));
  // A refused call does not touch the window.
  EXPECT_TRUE(app->window->calls.empty());

  ScopedEnv e2e("QUORVANE_E2E", "1");
  auto reloaded = call("e2e_reload_frontend");
  EXPECT_TRUE(reloaded.resolved);
  EXPECT_EQ(reloaded.json, "null");
  EXPECT_EQ(app->window->calls, std::vector<std::string>{"navigate quorvane://localhost/"});  // no flag script

  // A navigation error from the window is passed back as a catalog error.
  app->window->navigate_error = "navigation refused";
  EXPECT_EQ(call("e2e_reload_frontend").json, error_record("catalog", "navigation refused"));

  // The start URL is checked before navigating: text that is not a URL and a relative path each
  // get bad_url with their own reason.
  app->start_url_ = "not a url";
  EXPECT_EQ(call("e2e_reload_frontend").json, error_record("bad_url", "invalid URL syntax"));
  app->start_url_ = "/relative";
  EXPECT_EQ(call("e2e_reload_frontend").json, error_record("bad_url", "relative URL without a base"));

  auto window = app->window;
  // Without a main window the answer is no_window; the window is put back afterwards.
  app->window.reset();
  EXPECT_EQ(call("e2e_reload_frontend").json, error_record("no_window", "main window not found"));
  app->window = window;
}

TEST_F(DispatchTest, ClearResolvesTheDirectoryEmptiesTheStateAndDropsTheSettingsEntry) {
  auto state = manage();
  auto first = call("clear_archive");
  EXPECT_EQ(first.json, kEmptyStatus);
  EXPECT_EQ(call("clear_archive").json, kEmptyStatus);
  EXPECT_EQ(settings_file(), json::object());

  ASSERT_TRUE(import_from_path(*app, *state, source).has_value());
  auto entry = settings_file()["archive"];
  EXPECT_EQ(entry["originalName"], "My prompts.xlsx");
  EXPECT_GT(entry["importedAt"].get<std::uint64_t>(), 0u);
  auto text = testing::read_file(data_dir / "settings.json");
  // Checked on the saved text because parsing the file into an object would not show the key
  // order.
  EXPECT_LT(text.find("importedAt"), text.find("originalName"));

  EXPECT_EQ(call("clear_archive").json, kEmptyStatus);
  EXPECT_FALSE(settings_file().contains("archive"));
  EXPECT_EQ(testing::directory_names(data_dir), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(status_json(), kEmptyStatus);
}

TEST_F(DispatchTest, TheDataDirectoryErrorComesBeforeTheLock) {
  auto state = manage();
  app->data_dir_error = "could not determine the home directory";
  auto guard = state->lock();  // held: a command that locked first would never answer
  for (const char* command : {"clear_archive", "import_archive_from_path"}) {
    // Set inside the loop so the switch does not gate import_archive_from_path; both commands must
    // still fail on the directory while the lock is held, so resolving comes before locking.
    ScopedEnv e2e("QUORVANE_E2E", "1");
    auto answered = std::async(std::launch::async, [&] {
      return call(command, json{{"path", source.string()}});
    });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << command;
    EXPECT_EQ(answered.get().json, error_record("catalog", "app data dir: could not determine the home directory"));
  }
}

// When the settings store cannot open or save, the command answers with the store error, yet the
// archive change it made is kept in the state and files.
TEST_F(DispatchTest, StoreFailuresAfterTheArchiveChangedAreAnsweredButTheStateTellsTheTruth) {
  auto state = manage();
  // Open fails: a directory stands where "settings.json" is read.
  std::filesystem::create_directories(data_dir / "settings.json" / "inner");
  auto cleared = call("clear_archive");
  EXPECT_EQ(cleared.json, error_record("catalog", "store open: Is a directory"));
  {
    ScopedEnv e2e("QUORVANE_E2E", "1");
    auto imported = call("import_archive_from_path", json{{"path", source.string()}});
    // The import itself went through before the store failed, as the status below shows.
    EXPECT_EQ(imported.json, error_record("catalog", "store open: Is a directory"));
  }
  auto status = json::parse(status_json());
  EXPECT_EQ(status["loaded"], true);
  EXPECT_EQ(status["originalName"], "My prompts.xlsx");
  EXPECT_TRUE(std::filesystem::exists(data_dir / "archive_meta.json"));

  // Save fails: the store is open, then the directory appears in place of its file.
  std::filesystem::remove_all(data_dir / "settings.json");
  // Loads the store while the file is absent, so the later failure happens at save time, not open
  // time.
  ASSERT_TRUE(app->settings_stores().load("settings.json").has_value());
  std::filesystem::create_directories(data_dir / "settings.json" / "inner");
  auto second = import_from_path(*app, *state, second_source);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), AppError::catalog("store save: Is a directory"));
  // Both the state and the in-memory store entry hold the second archive even though the save
  // failed.
  EXPECT_EQ(json::parse(status_json())["originalName"], "second.xlsx");
  EXPECT_EQ((*app->settings_stores().get_store("settings.json")->get("archive"))["originalName"], "second.xlsx");

  // Clearing also fails to save, but the state empties and the entry leaves the in-memory store.
  auto clear_unsaved = call("clear_archive");
  EXPECT_EQ(clear_unsaved.json, error_record("catalog", "store save: Is a directory"));
  EXPECT_EQ(status_json(), kEmptyStatus);
  EXPECT_FALSE(app->settings_stores().get_store("settings.json")->has("archive"));
}

// A workbook with no subjects is refused, and the previous status, settings entry, meta file and
// stored workbook all stay as they were.
TEST_F(DispatchTest, AnImportThatFailsLeavesThePreviousArchiveFilesAndEntry) {
  auto state = manage();
  ASSERT_TRUE(import_from_path(*app, *state, source).has_value());
  auto status = status_json();
  auto settings = settings_file();
  auto meta = testing::read_file(data_dir / "archive_meta.json");

  testing::FixtureWorkbook empty;
  empty.subjects.clear();
  testing::write_workbook(temp / "empty.xlsx", empty);
  auto failed = import_from_path(*app, *state, temp / "empty.xlsx");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::catalog("workbook has no subjects — is this a valid prompt archive?"));
  EXPECT_EQ(status_json(), status);
  EXPECT_EQ(settings_file(), settings);
  EXPECT_EQ(testing::read_file(data_dir / "archive_meta.json"), meta);
  EXPECT_EQ(testing::read_file(data_dir / "prompt_archive.xlsx"), testing::read_file(source));
}

// No manage() call was made, so the command is refused with the text naming the field and command
// instead of crashing.
TEST_F(DispatchTest, AStateThatWasNeverRegisteredIsRefusedNotCrashed) {
  auto outcome = call("archive_status");
  EXPECT_FALSE(outcome.resolved);
  EXPECT_EQ(outcome.json,
            json("state not managed for field `state` on command `archive_status`. You must call `.manage()` before "
                 "using this command")
                .dump());
}

using ClearAfterRestartTest = CommandTest;

TEST_F(ClearAfterRestartTest, AClearWhoseStoreCannotOpenStillClearsTheArchive) {
  {
    // Scoped so the first run's state is released before the next start.
    auto first_run = manage();
    ASSERT_TRUE(import_from_path(*app, *first_run, source).has_value());
  }
  // The first run ends: its settings store stops, so no automatic save of it is still under way
  // when the files are looked at below.
  app.reset();
  // The next start: "settings.json" has become unreadable, which set-up ignores.
  std::filesystem::remove(data_dir / "settings.json");
  // A directory now stands where settings.json is read.
  std::filesystem::create_directories(data_dir / "settings.json" / "inner");
  auto next_run = std::make_shared<testing::TestApp>(data_dir);
  // Start-up still finds the stored catalog although the settings file cannot be read.
  auto initial = initial_archive_state(*next_run);
  ASSERT_TRUE(initial.has_value());
  ASSERT_TRUE(initial->catalog.has_value());
  next_run->managed_state().manage(std::make_shared<SharedArchiveState>(std::move(*initial)));

  PendingReply pending;
  CommandRequest request = make_request(next_run, "clear_archive", json::object(), pending);
  ASSERT_TRUE(dispatch_command(request));
  // The store error is answered, but the archive files are gone, leaving only the settings.json
  // directory.
  EXPECT_EQ(pending.get().json, error_record("catalog", "store open: Is a directory"));
  EXPECT_EQ(testing::directory_names(data_dir), std::vector<std::string>{"settings.json"});
  // The state is cleared even though the store never opened.
  EXPECT_EQ(archive_status_of(**next_run->managed_state().get<SharedArchiveState>()->lock()).loaded, false);
}

}  // namespace
}  // namespace quorvane
