#include "shell/webdriver/connection_ranking.hpp"

#include <optional>

namespace quorvane::webdriver {

namespace {

// A request whose bytes so far came at least this fast is on its way promptly. A client that
// writes its request whole is far above it even on a busy machine; a trickle is far below it.
constexpr double kPromptBytesPerSecond = 1024.0 * 1024.0;

// Lower goes first.
enum class Standing {
  // Has shown nothing that a prompt client shows: a head or body arriving slower than a prompt
  // client sends, or nothing read yet. A connection with nothing read costs only its descriptor,
  // yet it is no safer to keep: a client that sends promptly has its request here moments after
  // connecting, so one that stays empty is a silent or stalled peer. It ranks with the slow
  // senders by how long it has held its place, which leaves the newest connections, whose first
  // bytes may still be on their way, as the last of them to go.
  unproven,
  // A request (a large body, say) whose bytes come as fast as a prompt client sends them.
  arriving_promptly,
  // Between two requests after at least one was answered with the connection kept: the client
  // has shown that it sends whole requests and reads its answers. Closing it would fail its next
  // command, so it goes only when every other choice is gone.
  served_and_idle,
};

struct Rank {
  Standing standing;
  Clock::duration held;  // how long it has been in that standing
};

std::optional<Rank> rank_of(const Connection& c, Clock::time_point now) {
  // A connection a handler works on, or that is being answered, has shown its request whole; a
  // connection on its way out is not among those served.
  if (!c.open() || c.on_the_way_out() || c.state != Connection::State::reading) return std::nullopt;
  if (c.request_started) {
    const auto held = now - *c.request_started;
    const double seconds = std::chrono::duration<double>(held).count();
    const bool prompt = static_cast<double>(c.arrived) >= kPromptBytesPerSecond * seconds;
    return Rank{prompt ? Standing::arriving_promptly : Standing::unproven, held};
  }
  return Rank{c.served > 0 ? Standing::served_and_idle : Standing::unproven, now - c.waiting_since};
}

}  // namespace

Connection* connection_to_evict(std::span<const std::unique_ptr<Connection>> connections, Clock::time_point now) {
  Connection* chosen = nullptr;
  std::optional<Rank> chosen_rank;
  for (const auto& c : connections) {
    const auto rank = rank_of(*c, now);
    if (!rank) continue;
    const bool goes_before = !chosen_rank || rank->standing < chosen_rank->standing ||
                             (rank->standing == chosen_rank->standing && rank->held > chosen_rank->held);
    if (goes_before) {
      chosen = c.get();
      chosen_rank = rank;
    }
  }
  return chosen;
}

Connection* drain_to_end(std::span<const std::unique_ptr<Connection>> connections) {
  Connection* oldest = nullptr;
  for (const auto& c : connections) {
    if (!c->open() || c->state != Connection::State::draining) continue;
    if (oldest == nullptr || c->deadline < oldest->deadline) oldest = c.get();
  }
  return oldest;
}

}  // namespace quorvane::webdriver
