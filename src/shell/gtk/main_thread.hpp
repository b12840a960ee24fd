#pragma once

// The main thread runs the GTK event loop; every GTK, GDK, WebKit, JSC and GObject value of the
// backend is created, used and released there.

#include <functional>
#include <memory>

namespace quorvane::gtk {

using MainTask = std::move_only_function<void()>;

// Called once by the thread that will run the event loop, before anything else of the backend.
void mark_main_thread();
bool on_main_thread();

// Whether posted tasks will still run; set by the runtime around its event loop.
void set_main_loop_running(bool running);

// Runs `task` once on the main thread, after the current event; false (and `task` dropped on the
// calling thread) when the event loop no longer runs.
bool post_main(MainTask task);

// A shared owner of a value that must be released on the main thread while its last reference
// may be dropped on any thread (a worker answering a request, say). Released off the main thread,
// the value is handed to the main loop and released there; once the loop has ended it is left
// alone rather than released on the wrong thread.
template <class T>
std::shared_ptr<T> make_main_thread_shared(std::unique_ptr<T> value) {
  return std::shared_ptr<T>(value.release(), [](T* raw) {
    if (on_main_thread()) {
      std::unique_ptr<T> owned(raw);
      return;
    }
    post_main([raw] { std::unique_ptr<T> owned(raw); });
  });
}

}  // namespace quorvane::gtk
