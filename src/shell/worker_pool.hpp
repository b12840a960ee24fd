#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

// The asynchronous run time of the file commands: a fixed set of worker threads taking tasks in
// order of arrival. `post` never blocks on a running task. An exception escaping a task is caught
// here (the task's own locks have already recorded it) so the worker keeps serving. The
// destructor runs the tasks still queued, then joins the workers.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::move_only_function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quorvane
