/*
 * Tests smaller shell pieces. These are data-directory resolution from the environment, Reply's
 * delivery of exactly one JSON-text outcome to its sink, WorkerPool's handling of tasks, and UTF-8
 * checking with lossy repair. ScopedEnv sets a variable, or unsets it for nullptr, for the length
 * of one scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_data_dir.hpp"
#include "shell/command_request.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::ScopedEnv;

TEST(AppDataDir, FollowsXdgDataHomeAndFallsBackToTheHomeDirectory) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/xdg");
    // An absolute XDG_DATA_HOME has the application id joined directly onto it.
    EXPECT_EQ(*resolve_user_app_data_dir("com.quorvane.desktop"), "/data/xdg/com.quorvane.desktop");
  }
  // Read anew at every call; an empty or relative value counts as unset.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv data("XDG_DATA_HOME", value);
    EXPECT_EQ(*resolve_user_app_data_dir("com.quorvane.desktop"), "/home/tester/.local/share/com.quorvane.desktop");
  }
}

// With neither variable set, the account's home directory is used. Only the shape of the result is
// checked, because the actual path depends on the machine.
TEST(AppDataDir, WithoutHomeUsesTheAccountsHomeDirectory) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  auto directory = resolve_user_app_data_dir("com.quorvane.desktop");
  ASSERT_TRUE(directory.has_value());
  EXPECT_TRUE(directory->is_absolute());
  EXPECT_EQ(directory->filename(), "com.quorvane.desktop");
}

TEST(Reply, EachKindOfAnswerReachesThePageAsJsonText) {
  struct Case {
    std::string what;
    std::function<void(Reply&)> answer;
    bool resolved;
    std::string text;
  };
  // Object keys come out sorted, b then a giving a then b, while invalid UTF-8 in a value is
  // repaired rather than refused. reject and refuse both give resolved false, and refuse sends its
  // message as a JSON string.
  const std::vector<Case> cases = {
      {"a value", [](Reply& r) { r.resolve(json{{"b", 1}, {"a", "x"}}); }, true, R"({"a":"x","b":1})"},
      {"a string value", [](Reply& r) { r.resolve("done"); }, true, R"("done")"},
      {"invalid UTF-8 in a value", [](Reply& r) { r.resolve(std::string("a\xff")); }, true, "\"a\xEF\xBF\xBD\""},
      // Text is passed on as it is: the page's key order stays.
      {"JSON text", [](Reply& r) { r.resolve(JsonText{R"({"z":1,"a":[true]})"}); }, true, R"({"z":1,"a":[true]})"},
      {"an error value", [](Reply& r) { r.reject(json{{"error", "e"}, {"message", "m"}}); }, false,
       R"({"error":"e","message":"m"})"},
      {"an error record as text",
       [](Reply& r) { r.reject(JsonText{R"({"code":"c","message":"m","suggestion":null})"}); }, false,
       R"({"code":"c","message":"m","suggestion":null})"},
      {"a refusal", [](Reply& r) { r.refuse("Command x not found"); }, false, R"("Command x not found")"},
  };
  for (const auto& c : cases) {
    std::vector<ReplyOutcome> outcomes;
    {
      Reply reply([&](ReplyOutcome outcome) { outcomes.push_back(std::move(outcome)); });
      c.answer(reply);
      // Only the first answer counts.
      reply.resolve(json("late"));
      reply.refuse("later");
      EXPECT_TRUE(reply.answered()) << c.what;
    }
    ASSERT_EQ(outcomes.size(), 1u) << c.what;
    EXPECT_EQ(outcomes[0].resolved, c.resolved) << c.what;
    EXPECT_EQ(outcomes[0].json, c.text) << c.what;
  }
  EXPECT_EQ(command_not_found_text("Archive_status"), "Command Archive_status not found");
}

// A Reply destroyed or overwritten by assignment while unanswered sends the "reply dropped"
// refusal to its own sink. A moved-from Reply counts as answered, so its destructor sends nothing.
TEST(Reply, AReplyLeftUnansweredIsDropped) {
  std::vector<std::string> first, second;
  { Reply dropped([&](ReplyOutcome outcome) { first.push_back(outcome.json); }); }
  EXPECT_EQ(first, std::vector<std::string>{R"("reply dropped")"});
  first.clear();

  Reply reply([&](ReplyOutcome outcome) { first.push_back(outcome.json); });
  reply = Reply([&](ReplyOutcome outcome) { second.push_back(outcome.json); });
  EXPECT_EQ(first, std::vector<std::string>{R"("reply dropped")"});
  Reply taken = std::move(reply);
  EXPECT_TRUE(reply.answered());  // a reply moved from has nothing left to answer
  taken.resolve(nullptr);
  EXPECT_EQ(second, std::vector<std::string>{"null"});
}

// The count reaching 20 after the scope shows the pool's destructor lets posted tasks finish, and
// that the throwing task did not stop a worker.
TEST(WorkerPool, RunsEveryTaskAndSurvivesATaskThatThrows) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(2);
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 20; ++i) pool.post([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 20);
}

// With two workers the second task runs while the first is still spinning; the loop gives it up to
// about 2 s. Setting release lets the spinning task return so the pool can be destroyed.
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

// A surrogate, an encoding reserved for pairs, and a sequence cut short both fail the check.
// utf8_lossy swaps each ill-formed run for the three-byte replacement sequence and leaves valid
// text unchanged.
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

// The task holds the last owner, so the pool's destructor runs on one of its own workers. The test
// passes if that returns and sets done within about 5 s.
TEST(WorkerPool, ATaskMayReleaseThePoolsLastOwner) {
  auto pool = std::make_shared<WorkerPool>(2);
  std::atomic<bool> done{false};
  auto owner = pool;
  pool.reset();
  WorkerPool& raw = *owner;
  // raw is taken before owner is moved into the task, because after the move only the task keeps
  // the pool alive.
  raw.post([owner = std::move(owner), &done]() mutable {
    owner.reset();  // the pool is destroyed on its own worker
    done = true;
  });
  for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace quorvane
