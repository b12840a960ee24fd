#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/command_request.hpp"
#include "shell/managed_state.hpp"
#include "shell/settings_store.hpp"
#include "base/worker_pool.hpp"

namespace quorvane::testing {

// Stands in for the user at a native dialog: answers queued in advance, or nothing (dismissed).
// `hold()` makes the next dialog wait until `release()` to show that nothing else waits for it.
class FakeDialogs : public FileDialogs {
 public:
  void answer(std::optional<DialogFile> file);
  std::optional<DialogFile> pick_file(const OpenFileDialogOptions& options) override;
  std::optional<DialogFile> save_file(const SaveFileDialogOptions& options) override;

  void hold();
  void wait_until_open();
  void release();

  std::vector<OpenFileDialogOptions> opened;
  std::vector<SaveFileDialogOptions> saved;

 private:
  std::optional<DialogFile> next();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::optional<DialogFile>> answers_;
  bool holding_ = false;
  bool open_ = false;
};

class FakeWindow : public WebWindow {
 public:
  std::string label() const override { return "main"; }
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::expected<void, std::string> evaluate_script(const std::string& script) override;

  std::optional<std::string> navigate_error;
  std::vector<std::string> calls;  // "navigate <url>" / "eval <script>", in order
};

// The application handle of the tests: a real settings-store registry and worker pool over a
// temporary data directory; dialogs and the window are fakes; closures posted to the "main
// thread" wait in a queue until `run_posted`.
class TestApp : public AppHandle {
 public:
  explicit TestApp(std::filesystem::path data_dir);
  ~TestApp() override;

  std::expected<std::filesystem::path, std::string> resolve_app_data_dir() const override;
  SettingsStoreRegistry& settings_stores() override { return stores_; }
  FileDialogs& dialogs() override { return dialogs_; }
  std::shared_ptr<WebWindow> get_window(std::string_view label) override;
  std::expected<void, std::string> post_to_main_thread(std::function<void()> task) override;
  ManagedState& managed_state() override { return managed_; }
  WorkerPool& async_runtime() override { return pool_; }
  std::string start_url() const override { return start_url_; }

  std::size_t posted_count();
  void run_posted();

  std::filesystem::path data_dir;
  std::optional<std::string> data_dir_error;
  // Called with the 1-based number of each data-directory resolution (tests block or throw there).
  std::function<void(int)> on_resolve;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::string start_url_ = "quorvane://localhost/";
  FakeDialogs dialogs_;

 private:
  mutable std::atomic<int> resolutions_{0};
  SettingsStoreRegistry stores_;
  ManagedState managed_;
  std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
  WorkerPool pool_{2};
};

// A request whose answer can be awaited.
struct PendingReply {
  std::future<ReplyOutcome> future;
  ReplyOutcome get(std::chrono::seconds timeout = std::chrono::seconds(20));
  bool ready_within(std::chrono::milliseconds wait);
};

CommandRequest make_request(std::shared_ptr<AppHandle> app, std::string command, CommandPayload payload,
                            PendingReply& pending);

// A one-shot gate between threads.
class Gate {
 public:
  void open();
  void wait();
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace quorvane::testing
