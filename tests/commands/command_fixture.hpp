#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "archive/archive_state.hpp"
#include "commands/dispatch.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"
#include "workbook_fixture.hpp"

namespace quorvane::testing {

// A test application over a temporary data directory, with the automation switch off unless a
// test turns it on, and three workbooks beside the data directory.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    write_workbook(source);
    FixtureWorkbook other;
    other.subjects = {{"Cara", "a painter"}};
    write_workbook(second_source, other);
    write_file(not_a_workbook, "just text");
  }

  ~CommandTest() override {
    // Worker tasks drop their request (and its handle) just after answering; the handle must not
    // be released last by one of its own workers.
    for (int i = 0; i < 5000 && app.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::shared_ptr<SharedArchiveState> manage(ArchiveState initial = {}) {
    auto state = std::make_shared<SharedArchiveState>(std::move(initial));
    app->managed_state().manage(state);
    return state;
  }

  PendingReply send(std::string command, CommandPayload payload = nlohmann::json::object()) {
    PendingReply pending;
    CommandRequest request = make_request(app, std::move(command), std::move(payload), pending);
    EXPECT_TRUE(dispatch_command(request));
    return pending;
  }

  ReplyOutcome call(std::string command, CommandPayload payload = nlohmann::json::object()) {
    return send(std::move(command), std::move(payload)).get();
  }

  std::string status_json() {
    auto outcome = call("archive_status");
    EXPECT_TRUE(outcome.resolved);
    return outcome.json;
  }

  nlohmann::json settings_file() const {
    auto text = read_file(data_dir / "settings.json");
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

  TempDir temp;
  std::filesystem::path data_dir = temp / "share" / "com.quorvane.desktop";
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>(data_dir);
  ScopedEnv e2e_off{"QUORVANE_E2E", nullptr};
  std::filesystem::path source = temp / "My prompts.xlsx";
  std::filesystem::path second_source = temp / "second.xlsx";
  std::filesystem::path not_a_workbook = temp / "notes.xlsx";
};

inline std::string error_record(std::string_view code, std::string_view message) {
  return nlohmann::ordered_json{{"code", code}, {"message", message}, {"suggestion", nullptr}}.dump();
}

inline constexpr const char* kEmptyStatus =
    R"({"loaded":false,"originalName":null,"importedAt":null,"counts":null,"ranges":null})";

}  // namespace quorvane::testing
