#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace quorvane {

// A thread whose stack size is chosen when it starts, joined when it goes. A loop that never
// recurses on its input needs little stack; starting it on a small one shows that it holds.
class SizedThread {
 public:
  SizedThread() = default;
  ~SizedThread() { join(); }
  SizedThread(SizedThread&& other) noexcept;
  SizedThread& operator=(SizedThread&& other) noexcept;
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;

  // Runs `work` on a new thread with a stack of `stack_bytes` (0: the system's default size).
  static std::expected<SizedThread, std::string> start(std::size_t stack_bytes, std::move_only_function<void()> work);

  bool joinable() const { return thread_.has_value(); }
  void join();

 private:
  std::optional<pthread_t> thread_;
};

}  // namespace quorvane
