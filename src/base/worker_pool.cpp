/*
 * The workers share one Queue through shared_ptr copies, so the queue outlives the pool while a
 * detached worker still runs. post appends under the mutex and wakes one worker; setting stopping
 * and calling notify_all lets each worker drain the queue before it returns.
 */
#include "base/worker_pool.hpp"

#include <cstdio>
#include <exception>

namespace quorvane {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  try {
    // Each lambda holds its own copy of queue_, which is built before workers_ because it is
    // declared first.
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([queue = queue_] { work(queue); });
  } catch (...) {
    // The workers already started would otherwise be destroyed joinable, which ends the process.
    {
      std::lock_guard lock(queue_->mutex);
      queue_->stopping = true;
    }
    queue_->wake.notify_all();
    for (auto& worker : workers_) worker.join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
  const auto self = std::this_thread::get_id();
  for (auto& worker : workers_) {
    if (worker.get_id() == self) {
      worker.detach();  // joining itself is impossible; it owns the queue and ends by itself
    } else {
      worker.join();
    }
  }
}

void WorkerPool::post(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

void WorkerPool::work(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      // Tasks can only be empty here once stopping is set, so every queued task runs before the
      // workers exit.
      if (queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "worker task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "worker task failed\n");
    }
  }
}

}  // namespace quorvane
