/*
 * Checks that archive commands take one lock in turn. The test app's on_resolve hook, numbered per
 * data-directory resolution, lets a test hold an import at its second resolution inside the lock
 * and release it with gates. A status or a second import started meanwhile must wait, then see the
 * finished import's result. A hook that throws poisons the lock, so each later locking command
 * returns the same catalog error, while commands that never lock still answer.
 */
#include <future>
#include <stdexcept>

#include "command_fixture.hpp"
#include "commands/archive_commands.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::CommandTest;
using testing::error_record;
using testing::Gate;
using testing::ScopedEnv;

using LockTest = CommandTest;

// The second resolution of the data directory happens inside the lock, when the import opens the
// settings store for the first time: the tests hold the import there.
TEST_F(LockTest, StatusWaitsForAnImportAndThenSeesTheNewArchive) {
  auto state = manage();
  Gate inside, release;
  app->on_resolve = [&](int number) {
    if (number == 2) {
      inside.open();
      release.wait();
    }
  };
  auto import = std::async(std::launch::async, [&] { return import_from_path(*app, *state, source); });
  inside.wait();
  auto status = std::async(std::launch::async, [&] { return status_json(); });
  // 200 ms without an answer shows status is blocked on the lock; it can only finish after release
  // opens.
  EXPECT_EQ(status.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.open();
  ASSERT_TRUE(import.get().has_value());
  auto seen = json::parse(status.get());
  EXPECT_EQ(seen["loaded"], true);
  EXPECT_EQ(seen["originalName"], "My prompts.xlsx");
}

TEST_F(LockTest, TwoImportsUnderWayTakeTheLockInTurnAndTheLastWins) {
  auto state = manage();
  Gate first_inside, second_waiting, release;
  app->on_resolve = [&](int number) {
    if (number == 2) {
      first_inside.open();
      release.wait();
    }
    // Resolution 3 comes from the second import while the first still holds the lock, so after it
    // fires a 100 ms timeout shows the second is waiting.
    if (number == 3) second_waiting.open();
  };
  auto first = std::async(std::launch::async, [&] { return import_from_path(*app, *state, source); });
  first_inside.wait();
  auto second = std::async(std::launch::async, [&] { return import_from_path(*app, *state, second_source); });
  second_waiting.wait();
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.open();
  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(second.get().has_value());

  // The last import wins everywhere: status, the settings file, the stored archive bytes and its
  // metadata all name second.xlsx.
  EXPECT_EQ(json::parse(status_json())["originalName"], "second.xlsx");
  EXPECT_EQ(settings_file()["archive"]["originalName"], "second.xlsx");
  EXPECT_EQ(testing::read_file(data_dir / "prompt_archive.xlsx"), testing::read_file(second_source));
  EXPECT_NE(testing::read_file(data_dir / "archive_meta.json").find("second.xlsx"), std::string::npos);
}

TEST_F(LockTest, AHolderThatFailsPoisonsEveryLaterArchiveCommand) {
  manage();
  app->on_resolve = [](int number) {
    if (number == 2) throw std::runtime_error("resolver broke");
  };
  // Turning the automation switch on lets is_e2e_session answer true, showing a command that never
  // locks still runs after the poisoning.
  ScopedEnv e2e("QUORVANE_E2E", "1");
  auto failed = call("import_archive_from_path", json{{"path", source.string()}});
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.json, json("command import_archive_from_path failed: resolver broke").dump());

  const std::string poisoned = error_record("catalog", "poisoned lock: another task failed inside");
  EXPECT_EQ(call("archive_status").json, poisoned);
  EXPECT_EQ(call("compose_query", json{{"query", "2 1/1 1/1 1/1"}}).json, poisoned);
  EXPECT_EQ(call("random_compose").json, poisoned);
  EXPECT_EQ(call("clear_archive").json, poisoned);
  EXPECT_EQ(call("import_archive_from_path", json{{"path", source.string()}}).json, poisoned);
  // A queued dialog answer gives import_archive a file, so it reaches the lock and returns the
  // poisoned error.
  app->dialogs_.answer(DialogFile{source});
  EXPECT_EQ(call("import_archive").json, poisoned);
  // Commands that never lock still work.
  EXPECT_EQ(call("is_e2e_session").json, "true");
}

}  // namespace
}  // namespace quorvane
