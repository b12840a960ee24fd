/*
 * Carries requests from server threads to the web view on the main thread and blocks the caller
 * until an answer or a time-out. Each public call hands a start closure to run, which registers a
 * shared PendingAnswer in waiting_, posts a closure that locks the host and starts the operation,
 * and waits on that answer's condition variable. The host's callback and shut_down's cancel both
 * go through PendingAnswer::set, where the first answer wins.
 */
#include "shell/webdriver/web_view_bridge.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace quorvane::webdriver {

namespace {

// The same error covers a bridge already shut down, a refused post and a cancelled waiter.
WdError shutting_down() { return WdError::no_such_window("the application is shutting down"); }

// Shared between the waiting thread and the main thread, so a late answer after a timeout
// writes into memory that is still alive.
template <class T>
struct PendingAnswer final : WebViewBridge::Waiter {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<WdResult<T>> answer;
  bool started = false;  // the main thread has taken the operation up

  // Lets run tell a main loop that never got to the request from an operation that is merely slow.
  void start() {
    {
      std::lock_guard lock(mutex);
      started = true;
    }
    ready.notify_all();
  }

  void set(WdResult<T> value) {
    {
      std::lock_guard lock(mutex);
      // The first answer wins: a host callback after cancel, or a cancel after the host answered,
      // changes nothing.
      if (answer) return;
      answer = std::move(value);
    }
    ready.notify_all();
  }

  // Called by shut_down on waiters still alive; the waiting thread wakes with the shutdown error.
  void cancel() override { set(std::unexpected(shutting_down())); }
};

}  // namespace

WebViewBridge::WebViewBridge(std::weak_ptr<WebViewHost> host, MainThreadPost post)
    : host_(std::move(host)), post_(std::move(post)) {}

// Builds the generic time-out error from a code and the wait, e.g. "no answer from the web view
// within 32000 ms" for a navigate given 30000 ms.
template <class T, class Start>
WdResult<T> WebViewBridge::run(Duration timeout, std::string timeout_error, Start start) {
  WdError on_timeout{std::move(timeout_error),
                     "no answer from the web view within " + std::to_string(timeout.count()) + " ms"};
  return run<T>(timeout, std::move(on_timeout), std::move(start));
}

template <class T, class Start>
WdResult<T> WebViewBridge::run(Duration timeout, WdError on_timeout, Start start, std::optional<Duration> start_within) {
  // Shared ownership keeps the answer alive for the posted closure and the host callback after
  // this call has returned on a time-out; waiting_ holds only weak references.
  auto pending = std::make_shared<PendingAnswer<T>>();
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return std::unexpected(shutting_down());
    // Entries of calls that have returned have expired and are pruned on each new call, so the
    // list does not grow with every request.
    std::erase_if(waiting_, [](const std::weak_ptr<Waiter>& w) { return w.expired(); });
    waiting_.push_back(pending);
  }
  // The closure takes a copy of the weak host pointer, so the window may go away before the main
  // loop runs it.
  const bool posted = post_([host = host_, pending, start = std::move(start)]() mutable {
    // Marked started before the host check, so even a closed window counts as taken up.
    pending->start();
    auto alive = host.lock();
    if (!alive) {
      pending->set(std::unexpected(WdError::no_such_window("the window is closed")));
      return;
    }
    start(*alive, [pending](WdResult<T> value) { pending->set(std::move(value)); });
  });
  // The registered entry expires on its own once pending is released when this call returns.
  if (!posted) return std::unexpected(shutting_down());

  std::unique_lock lock(pending->mutex);
  // The start limit applies only when shorter than the whole wait, and an early answer also ends
  // it: with start_within 5000 ms and timeout 300000 ms, a main loop blocked for 5 s gives
  // "timeout" without waiting 300 s.
  if (start_within && *start_within < timeout &&
      !pending->ready.wait_for(lock, *start_within, [&] { return pending->started || pending->answer.has_value(); })) {
    return std::unexpected(WdError{"timeout", "the main loop did not take the request within " +
                                                  std::to_string(start_within->count()) + " ms"});
  }
  // The full timeout is counted afresh here, so with a start limit the total wait can reach
  // start_within plus timeout.
  if (!pending->ready.wait_for(lock, timeout, [&] { return pending->answer.has_value(); })) {
    return std::unexpected(std::move(on_timeout));
  }
  // On a time-out the operation keeps running; its later set writes into a pending that nothing
  // reads.
  return std::move(*pending->answer);
}

// The flag is set under the same lock run uses to register, so each run either is in the taken
// list and gets cancelled, or sees the flag and returns at once.
void WebViewBridge::shut_down() {
  std::vector<std::weak_ptr<Waiter>> waiting;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    waiting.swap(waiting_);
  }
  // Waiters are woken outside mutex_, each under its own mutex only.
  for (auto& w : waiting) {
    if (auto alive = w.lock()) alive->cancel();
  }
}

WdResult<std::string> WebViewBridge::call_function(std::string body, std::string args_json,
                                                   Duration timeout, std::string timeout_error) {
  return run<std::string>(timeout, std::move(timeout_error),
                          [body = std::move(body), args = std::move(args_json)](
                              WebViewHost& host, WebViewHost::Done<std::string> done) mutable {
                            host.call_function(std::move(body), std::move(args), std::move(done));
                          });
}

WdResult<void> WebViewBridge::navigate(std::string url, Duration timeout) {
  return run<void>(timeout + kOwnLimitMargin, "timeout",
                   [url = std::move(url), timeout](WebViewHost& host, WebViewHost::Done<void> done) mutable {
                     host.navigate(std::move(url), timeout, std::move(done));
                   });
}

WdResult<void> WebViewBridge::go_back(Duration timeout) {
  return run<void>(timeout + kOwnLimitMargin, "timeout", [timeout](WebViewHost& host, WebViewHost::Done<void> done) {
    host.go_back(timeout, std::move(done));
  });
}

WdResult<void> WebViewBridge::go_forward(Duration timeout) {
  return run<void>(timeout + kOwnLimitMargin, "timeout", [timeout](WebViewHost& host, WebViewHost::Done<void> done) {
    host.go_forward(timeout, std::move(done));
  });
}

WdResult<void> WebViewBridge::reload(Duration timeout) {
  return run<void>(timeout + kOwnLimitMargin, "timeout", [timeout](WebViewHost& host, WebViewHost::Done<void> done) {
    host.reload(timeout, std::move(done));
  });
}

// The page-load limit is passed unchanged, with no margin, since when_first_loaded takes no limit
// of its own, so the bridge's error, naming the load, is the only one.
WdResult<void> WebViewBridge::wait_for_first_load(Duration timeout, Duration start_within) {
  WdError late{"timeout", "the page did not finish its first load within " + std::to_string(timeout.count()) + " ms"};
  return run<void>(
      timeout, std::move(late),
      [](WebViewHost& host, WebViewHost::Done<void> done) { host.when_first_loaded(std::move(done)); }, start_within);
}

WdResult<void> WebViewBridge::wait_for_navigation(Duration timeout, Duration start_within) {
  WdError late{"timeout", "the page did not finish loading within " + std::to_string(timeout.count()) + " ms"};
  return run<void>(
      timeout, std::move(late),
      [](WebViewHost& host, WebViewHost::Done<void> done) { host.when_navigation_settled(std::move(done)); },
      start_within);
}

WdResult<std::string> WebViewBridge::current_url(Duration timeout) {
  return run<std::string>(timeout, "timeout",
                          [](WebViewHost& host, WebViewHost::Done<std::string> done) {
                            // Answered at once on the main thread, so the wait only covers the
                            // main loop getting to the request.
                            done(host.current_url());
                          });
}

WdResult<std::string> WebViewBridge::title(Duration timeout) {
  return run<std::string>(timeout, "timeout", [](WebViewHost& host, WebViewHost::Done<std::string> done) {
    host.title(std::move(done));
  });
}

WdResult<std::string> WebViewBridge::snapshot_png(std::optional<ViewRect> clip, Duration timeout) {
  return run<std::string>(timeout, "timeout",
                          [clip](WebViewHost& host, WebViewHost::Done<std::string> done) {
                            host.snapshot_png(clip, std::move(done));
                          });
}

WdResult<WindowRect> WebViewBridge::window_rect(Duration timeout) {
  return run<WindowRect>(timeout, "timeout",
                         [](WebViewHost& host, WebViewHost::Done<WindowRect> done) {
                           done(host.window_rect());
                         });
}

}  // namespace quorvane::webdriver
