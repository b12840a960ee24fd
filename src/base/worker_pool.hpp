#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

// The asynchronous run time of the file commands: a fixed set of worker threads taking tasks in
// order of arrival. `post` never blocks on a running task. An exception escaping a task is caught
// here (the task's own locks have already recorded it) so the worker keeps serving. The
// destructor runs the tasks still queued, then joins the workers; a task blocked for ever (a
// dialog nobody answers) therefore holds up the destructor. When the destructor runs on one of
// the pool's own workers (its last owner was released by a task), that worker is detached and
// finishes on its own. When a worker cannot be started, the constructor stops those already
// started and throws std::system_error.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::move_only_function<void()> task);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> tasks;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::thread> workers_;
};

}  // namespace quorvane
