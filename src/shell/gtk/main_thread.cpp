/*
 * Tasks from any thread reach the event-loop thread through GLib idle sources; one mutex guards
 * the running flag, so a task is queued only while the loop is marked running.
 */
#include "shell/gtk/main_thread.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <glib.h>

#include "shell/gtk/glib_ptr.hpp"

namespace quorvane::gtk {
namespace {

std::atomic<std::thread::id> g_main_thread_id;
std::mutex g_loop_mutex;
bool g_loop_running = false;

gboolean run_posted(gpointer data) {
  in_box<MainTask>(data)();
  // Removing the source after one call runs each task once; GLib then calls destroy_boxed on its
  // box.
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { g_main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread_id.load(); }

void set_main_loop_running(bool running) {
  std::lock_guard lock(g_loop_mutex);
  g_loop_running = running;
}

bool post_main(MainTask task) {
  std::lock_guard lock(g_loop_mutex);
  // Checking and queuing under the same lock keeps a task from being queued after
  // set_main_loop_running(false) returns.
  if (!g_loop_running) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, box(std::move(task)), destroy_boxed<MainTask>);
  return true;
}

}  // namespace quorvane::gtk
