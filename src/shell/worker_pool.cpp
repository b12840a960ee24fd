/*
 * Runs posted tasks on a fixed set of threads sharing one FIFO queue, guarded by mutex_ and woken
 * through wake_. The destructor sets stopping_ and joins every thread, but a worker returns only
 * when the queue is empty, so queued tasks still run. A task that throws is logged to stderr and
 * its worker carries on.
 */
#include "shell/worker_pool.hpp"

#include <cstdio>
#include <exception>

namespace quorvane {

WorkerPool::WorkerPool(std::size_t threads) {
  // Zero threads would leave posted tasks unrun, so at least one is made.
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void WorkerPool::post(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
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
