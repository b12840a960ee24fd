/*
 * Starts a pthread with a chosen stack size and keeps its handle in an optional; an empty optional
 * means there is nothing to join, so moves, join and the destructor each join a thread at most
 * once.
 */
#include "base/sized_thread.hpp"

#include <cstring>
#include <memory>
#include <utility>

namespace quorvane {

namespace {

using Work = std::move_only_function<void()>;

// Runs on the new thread, takes over the heap-allocated work and deletes it once the work returns.
void* run_work(void* work) {
  std::unique_ptr<Work> owned(static_cast<Work*>(work));
  (*owned)();
  return nullptr;
}

}  // namespace

SizedThread::SizedThread(SizedThread&& other) noexcept : thread_(std::exchange(other.thread_, std::nullopt)) {}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
  if (this != &other) {
    join();
    thread_ = std::exchange(other.thread_, std::nullopt);
  }
  return *this;
}

std::expected<SizedThread, std::string> SizedThread::start(std::size_t stack_bytes, Work work) {
  pthread_attr_t attributes;
  if (const int rc = pthread_attr_init(&attributes); rc != 0) return std::unexpected(std::strerror(rc));
  if (stack_bytes != 0) {
    if (const int rc = pthread_attr_setstacksize(&attributes, stack_bytes); rc != 0) {
      pthread_attr_destroy(&attributes);
      return std::unexpected(std::string("stack size refused: ") + std::strerror(rc));
    }
  }
  auto owned = std::make_unique<Work>(std::move(work));
  pthread_t thread{};
  // If the create fails, `owned` still holds the work and frees it on return; only after a
  // successful create is it released.
  const int rc = pthread_create(&thread, &attributes, run_work, owned.get());
  pthread_attr_destroy(&attributes);
  if (rc != 0) return std::unexpected(std::strerror(rc));
  owned.release();  // the new thread owns it now
  SizedThread started;
  started.thread_ = thread;
  return started;
}

void SizedThread::join() {
  if (thread_) pthread_join(*thread_, nullptr);
  thread_.reset();
}

}  // namespace quorvane
