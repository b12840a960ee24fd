/*
 * Implements the test doubles: dialogs that hand out queued answers and can be held open, and a
 * window that records navigate and eval calls. It also provides an application handle that counts
 * data-directory resolutions and queues posted closures, replies awaited through a promise and
 * future pair, and a one-shot gate. FakeDialogs and Gate coordinate threads through a mutex and a
 * condition variable whose waiters re-check a flag.
 */
#include "test_app.hpp"

#include <stdexcept>

namespace quorvane::testing {

void FakeDialogs::answer(std::optional<DialogFile> file) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(file));
}

// Marks the dialog open and wakes wait_until_open, then blocks while hold() is in effect. An empty
// answer queue means the dialog was dismissed.
std::optional<DialogFile> FakeDialogs::next() {
  std::unique_lock lock(mutex_);
  open_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !holding_; });
  open_ = false;
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<DialogFile> FakeDialogs::pick_file(const OpenFileDialogOptions& options) {
  {
    // The options are recorded in their own locked scope because next() takes the same
    // non-recursive mutex.
    std::lock_guard lock(mutex_);
    opened.push_back(options);
  }
  return next();
}

std::optional<DialogFile> FakeDialogs::save_file(const SaveFileDialogOptions& options) {
  {
    std::lock_guard lock(mutex_);
    saved.push_back(options);
  }
  return next();
}

void FakeDialogs::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeDialogs::wait_until_open() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return open_; });
}

void FakeDialogs::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

std::expected<void, std::string> FakeWindow::navigate(const std::string& url) {
  calls.push_back("navigate " + url);
  if (navigate_error) return std::unexpected(*navigate_error);
  return {};
}

std::expected<void, std::string> FakeWindow::evaluate_script(const std::string& script) {
  calls.push_back("eval " + script);
  return {};
}

TestApp::TestApp(std::filesystem::path dir)
    : data_dir(std::move(dir)), stores_([this] { return resolve_app_data_dir(); }) {}

TestApp::~TestApp() = default;

std::expected<std::filesystem::path, std::string> TestApp::resolve_app_data_dir() const {
  int number = ++resolutions_;
  // on_resolve runs before the error check, so a test can block or throw even on a resolution that
  // will fail.
  if (on_resolve) on_resolve(number);
  if (data_dir_error) return std::unexpected(*data_dir_error);
  return data_dir;
}

std::shared_ptr<WebWindow> TestApp::get_window(std::string_view label) {
  if (label != "main" || !window) return nullptr;
  return window;
}

std::expected<void, std::string> TestApp::post_to_main_thread(std::function<void()> task) {
  std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(task));
  return {};
}

std::size_t TestApp::posted_count() {
  std::lock_guard lock(posted_mutex_);
  return posted_.size();
}

// The queue is swapped out under the lock and the tasks run outside it, so a task may post again;
// such tasks wait for the next call.
void TestApp::run_posted() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(posted_mutex_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks) task();
}

ReplyOutcome PendingReply::get(std::chrono::seconds timeout) {
  // Throws instead of blocking forever when no reply arrives within the timeout.
  if (future.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("no reply in time");
  return future.get();
}

bool PendingReply::ready_within(std::chrono::milliseconds wait) {
  return future.wait_for(wait) == std::future_status::ready;
}

CommandRequest make_request(std::shared_ptr<AppHandle> app, std::string command, CommandPayload payload,
                            PendingReply& pending) {
  // The promise is shared so the reply closure can own it; the future is attached to pending
  // before the request is returned.
  auto promise = std::make_shared<std::promise<ReplyOutcome>>();
  pending.future = promise->get_future();
  CommandRequest request;
  request.command = std::move(command);
  request.payload = std::move(payload);
  request.window_label = "main";
  request.app = std::move(app);
  request.reply = Reply([promise](ReplyOutcome outcome) { promise->set_value(std::move(outcome)); });
  return request;
}

// Once opened, the gate stays open; nothing closes it again.
void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return open_; });
}

bool Gate::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return open_; });
}

}  // namespace quorvane::testing
