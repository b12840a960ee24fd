#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace quorvane::testing {

// Runs `work` on a thread of its own and answers its result, or nullopt when it has not finished
// within `limit`: a call that would block for good (opening a named pipe, say) fails its test
// instead of holding up the suite. A thread that never finishes is left behind; the process ends
// it at exit. `work` is copied to that thread, so it must own what it uses (capture by value).
template <class Work>
std::optional<std::invoke_result_t<Work&>> finished_within(std::chrono::milliseconds limit, Work work) {
  using Result = std::invoke_result_t<Work&>;
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace quorvane::testing
