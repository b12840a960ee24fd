#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/webdriver/web_view_host.hpp"

namespace quorvane::webdriver::testing {

// A stand-in for the main thread: runs posted closures one after another on a thread of its own.
class MainLoop {
 public:
  MainLoop() : worker_([this] { loop(); }) {}
  ~MainLoop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  bool post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || refuse_) return false;
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
    return true;
  }

  void refuse_work() {
    std::lock_guard lock(mutex_);
    refuse_ = true;
  }

  MainThreadPost poster() {
    return [this](std::function<void()> work) { return post(std::move(work)); };
  }

  bool on_loop_thread() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void loop() {
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool refuse_ = false;
  std::thread worker_;
};

// A web view whose page answers are written by the test. `page` gets the decoded request
// ({"op", "args", "timeout"}) and gives the reply text, or nothing to leave the call unanswered.
class ScriptedHost : public WebViewHost {
 public:
  explicit ScriptedHost(MainLoop& loop) : loop_(loop) {}

  std::function<std::optional<WdResult<std::string>>(const nlohmann::json&)> page =
      [](const nlohmann::json&) -> std::optional<WdResult<std::string>> { return std::string(R"({"ok":true,"value":null})"); };

  void call_function(std::string body, std::string args_json, Done<std::string> done) override {
    note_thread();
    auto request = nlohmann::json::parse(args_json);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      last_body_ = std::move(body);
    }
    auto answer = page(request);
    if (answer) {
      done(std::move(*answer));
    } else {
      unanswered_.push_back(std::move(done));
    }
  }
  void navigate(std::string url, std::chrono::milliseconds within, Done<void> done) override {
    {
      std::lock_guard lock(mutex_);
      url_ = std::move(url);
    }
    load(within, std::move(done));
  }
  void go_back(std::chrono::milliseconds within, Done<void> done) override { load(within, std::move(done)); }
  void go_forward(std::chrono::milliseconds within, Done<void> done) override { load(within, std::move(done)); }
  void reload(std::chrono::milliseconds within, Done<void> done) override { load(within, std::move(done)); }
  void when_first_loaded(Done<void> done) override {
    note_thread();
    if (first_loaded_) {
      done({});
    } else {
      first_load_waiters_.push_back(std::move(done));
    }
  }
  void when_navigation_settled(Done<void> done) override {
    note_thread();
    if (!navigating_) {
      done({});
    } else {
      settle_waiters_.push_back(std::move(done));
    }
    settle_requests_ += 1;
  }

  // The page's first load and later navigations are over at once unless a test holds them; these
  // may be called from any thread.
  void hold_first_load() {
    run_on_loop([this] { first_loaded_ = false; });
  }
  void finish_first_load() {
    run_on_loop([this] {
      first_loaded_ = true;
      for (auto& done : std::exchange(first_load_waiters_, {})) done({});
    });
  }
  void start_navigation() {
    run_on_loop([this] { navigating_ = true; });
  }
  void finish_navigation() {
    run_on_loop([this] {
      navigating_ = false;
      for (auto& done : std::exchange(settle_waiters_, {})) done({});
    });
  }
  // Loads that navigations start are over at once unless a test holds them.
  void hold_loads() {
    run_on_loop([this] { loads_held_ = true; });
  }
  void finish_loads() {
    run_on_loop([this] {
      loads_held_ = false;
      for (auto& [id, done] : std::exchange(held_loads_->waiting, {})) done({});
    });
  }
  // From now on a held load ends as the real host's wait does when its time is up: with the host's
  // own "timeout", here `late_by` after its `within` (a main loop runs its timers late when busy).
  void time_out_held_loads(std::chrono::milliseconds late_by) {
    run_on_loop([this, late_by] { held_loads_time_out_late_by_ = late_by; });
  }
  // How long the last navigation was to wait for its load.
  std::chrono::milliseconds last_load_within() const { return last_load_within_; }
  // How often a command asked whether a navigation was under way.
  int settle_requests() const { return settle_requests_; }

  void title(Done<std::string> done) override {
    note_thread();
    done(std::string("Quorvane"));
  }
  WdResult<std::string> current_url() override {
    note_thread();
    std::lock_guard lock(mutex_);
    return url_;
  }
  void snapshot_png(std::optional<ViewRect> clip, Done<std::string> done) override {
    note_thread();
    {
      std::lock_guard lock(mutex_);
      last_clip_ = clip;
    }
    done(std::string("\x89PNG\r\n", 6));
  }
  WdResult<WindowRect> window_rect() override { note_thread(); return WindowRect{10, 20, 960, 780}; }

  std::vector<nlohmann::json> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string last_body() {
    std::lock_guard lock(mutex_);
    return last_body_;
  }
  std::optional<ViewRect> last_clip() {
    std::lock_guard lock(mutex_);
    return last_clip_;
  }
  bool wrong_thread_seen() const { return wrong_thread_; }

 private:
  void load(std::chrono::milliseconds within, Done<void> done) {
    note_thread();
    last_load_within_ = within;
    if (!loads_held_) return done({});
    const int id = held_loads_->next_id++;
    held_loads_->waiting.emplace(id, std::move(done));
    if (!held_loads_time_out_late_by_) return;
    const auto after = within + *held_loads_time_out_late_by_;
    load_timers_.emplace_back([loop = &loop_, held = held_loads_, id, within, after](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, stop, after, [] { return false; });
      if (stop.stop_requested()) return;
      loop->post([held, id, within] {
        auto waiting = held->waiting.find(id);
        if (waiting == held->waiting.end()) return;
        auto done = std::move(waiting->second);
        held->waiting.erase(waiting);
        done(std::unexpected(WdError{"timeout", "the page did not finish loading within " +
                                                    std::to_string(within.count()) + " ms"}));
      });
    });
  }

  void note_thread() {
    if (!loop_.on_loop_thread()) wrong_thread_ = true;
  }

  // Waits for `work` to have run on the loop: work still queued when a test ends would reach a host
  // already destroyed.
  void run_on_loop(std::function<void()> work) {
    if (loop_.on_loop_thread()) return work();
    std::promise<void> ran;
    if (!loop_.post([&] {
          work();
          ran.set_value();
        })) {
      return;
    }
    ran.get_future().wait();
  }

  MainLoop& loop_;
  std::mutex mutex_;
  std::vector<nlohmann::json> requests_;
  std::string last_body_;
  std::string url_ = "quorvane://localhost/";
  std::optional<ViewRect> last_clip_;
  // Touched on the loop thread only.
  std::vector<Done<std::string>> unanswered_;
  bool first_loaded_ = true;
  bool navigating_ = false;
  std::vector<Done<void>> first_load_waiters_;
  std::vector<Done<void>> settle_waiters_;
  bool loads_held_ = false;
  std::atomic<std::chrono::milliseconds> last_load_within_{};
  // Shared with the timers of held loads, whose answers may reach the loop after the host is gone.
  struct HeldLoads {
    int next_id = 0;
    std::map<int, Done<void>> waiting;
  };
  std::shared_ptr<HeldLoads> held_loads_ = std::make_shared<HeldLoads>();
  std::optional<std::chrono::milliseconds> held_loads_time_out_late_by_;
  std::atomic<int> settle_requests_{0};
  std::atomic<bool> wrong_thread_{false};
  // Last: stopped and joined before anything they reach is destroyed.
  std::vector<std::jthread> load_timers_;
};

}  // namespace quorvane::webdriver::testing
