#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "shell/app_data_dir.hpp"
#include "shell/command_request.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using testing::ScopedEnv;

TEST(AppDataDir, FollowsXdgDataHomeAndFallsBackToTheHomeDirectory) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(*resolve_user_app_data_dir("com.quorvane.desktop"), "/data/xdg/com.quorvane.desktop");
  }
  // Read anew at every call; an empty or relative value counts as unset.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv data("XDG_DATA_HOME", value);
    EXPECT_EQ(*resolve_user_app_data_dir("com.quorvane.desktop"), "/home/tester/.local/share/com.quorvane.desktop");
  }
}

TEST(AppDataDir, WithoutHomeUsesTheAccountsHomeDirectory) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  auto directory = resolve_user_app_data_dir("com.quorvane.desktop");
  ASSERT_TRUE(directory.has_value());
  EXPECT_TRUE(directory->is_absolute());
  EXPECT_EQ(directory->filename(), "com.quorvane.desktop");
}

TEST(ReplyChannel, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  std::vector<ReplyOutcome> outcomes;
  {
    ReplyChannel reply([&](ReplyOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    reply.resolve("true");
    reply.reject("\"late\"");
    EXPECT_TRUE(reply.answered());
  }
  {
    ReplyChannel reply([&](ReplyOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    reply.refuse("Command x not found");
  }
  { ReplyChannel dropped([&](ReplyOutcome outcome) { outcomes.push_back(std::move(outcome)); }); }
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].resolved);
  EXPECT_EQ(outcomes[0].json, "true");
  EXPECT_FALSE(outcomes[1].resolved);
  EXPECT_EQ(outcomes[1].json, "\"Command x not found\"");
  EXPECT_EQ(outcomes[2].json, "\"reply dropped\"");
  EXPECT_EQ(command_not_found_text("Archive_status"), "Command Archive_status not found");
}

TEST(WorkerPool, RunsEveryTaskAndSurvivesATaskThatThrows) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(2);
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 20; ++i) pool.post([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 20);
}

TEST(WorkerPool, ABlockedTaskDoesNotHoldBackTheOthers) {
  WorkerPool pool(2);
  std::atomic<bool> release{false};
  std::atomic<bool> second_ran{false};
  pool.post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  pool.post([&] { second_ran = true; });
  for (int i = 0; i < 2000 && !second_ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(second_ran);
  release = true;
}

TEST(Utf8, ValidatesAndReplacesIllFormedSequences) {
  EXPECT_TRUE(is_valid_utf8("My prompts – ü.xlsx"));
  EXPECT_FALSE(is_valid_utf8("bad\xff.xlsx"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // cut short
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xe2\x82" "x"), "\xEF\xBF\xBD" "x");
  EXPECT_EQ(utf8_lossy("ok"), "ok");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(WorkerPool, ATaskMayReleaseThePoolsLastOwner) {
  auto pool = std::make_shared<WorkerPool>(2);
  std::atomic<bool> done{false};
  auto owner = pool;
  pool.reset();
  WorkerPool& raw = *owner;
  raw.post([owner = std::move(owner), &done]() mutable {
    owner.reset();  // the pool is destroyed on its own worker
    done = true;
  });
  for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace quorvane
