#include "shell/webdriver/connection_ranking.hpp"

#include <algorithm>
#include <optional>

namespace quorvane::webdriver {

namespace {

using namespace std::chrono_literals;

// How long a request may stay incomplete, a new connection silent, or an answer untaken before the
// connection is judged by it. Far longer than the gaps a prompt client leaves between the writes
// of one request (a head and its body written apart come a few milliseconds after each other, more
// on a busy machine), far shorter than the request deadline.
constexpr Clock::duration kJudgingWindow = 1s;

// A request incomplete past the window whose bytes came at least this fast, over all the time it
// has been incomplete, is on its way promptly: a large body, say. A trickle is far below it. An
// answer is held to the same pace: a prompt client takes even a screenshot's megabytes at once.
constexpr double kPromptBytesPerSecond = 1024.0 * 1024.0;

bool slower_than_prompt(std::size_t bytes, Clock::duration over) {
  return static_cast<double>(bytes) < kPromptBytesPerSecond * std::chrono::duration<double>(over).count();
}

// Lower goes first.
enum class Standing {
  // Answers go unread (one has waited a whole window for the client to take any of it, or has
  // gone out for a whole window slower than a prompt client takes it), or requests come
  // pipelined, each found whole with the next already behind it. Either way the connection makes
  // the server hold and work for a client that does not wait for what it asked: no prompt
  // WebDriver client does that, and an idle keep-alive client costs far less.
  holds_back,
  // A request incomplete past the window, its bytes coming slower than a prompt client sends
  // them; or a new connection that has sent nothing for a whole window. A connection with nothing
  // read costs only its descriptor, yet it is no safer to keep: a prompt client has its request
  // here moments after connecting.
  slow,
  // Not judged yet: a request (or a new connection's silence) younger than the window. The
  // oldest goes first, which leaves the newest connections, whose bytes may still be on their
  // way, as the last of them to go.
  unjudged,
  // A request incomplete past the window whose bytes come as fast as a prompt client sends them.
  arriving_promptly,
  // Has had a request answered with the connection kept, and is now between requests or sending
  // its next one within the window: the client has shown that it sends whole requests (though not
  // that it reads the answers: the kernel takes a short one whether it is read or not). Closing
  // it would fail its next command, so it goes only when every other choice is gone, the longest
  // idle first.
  served,
};

struct Rank {
  Standing standing;
  Clock::duration held;  // how long it has been in that standing
};

std::optional<Rank> reading_rank(const Connection& c, Clock::time_point now) {
  if (c.pipelined_since) return Rank{Standing::holds_back, now - *c.pipelined_since};
  if (c.request_started) {
    const auto held = now - *c.request_started;
    if (held < kJudgingWindow) return Rank{c.served > 0 ? Standing::served : Standing::unjudged, held};
    return Rank{slower_than_prompt(c.arrived, held) ? Standing::slow : Standing::arriving_promptly, held};
  }
  const auto idle = now - c.waiting_since;
  if (c.served > 0) return Rank{Standing::served, idle};
  return Rank{idle < kJudgingWindow ? Standing::unjudged : Standing::slow, idle};
}

std::optional<Rank> rank_of(const Connection& c, Clock::time_point now, std::uint64_t live_session) {
  // A connection on its way out is not among those served.
  if (!c.open() || c.on_the_way_out() || c.just_accepted) return std::nullopt;
  if (live_session != 0 && c.session == live_session) return std::nullopt;
  switch (c.state) {
    case Connection::State::reading:
      return reading_rank(c, now);
    case Connection::State::queued:
      // A whole request waiting for a handler has shown all a prompt client shows, unless the
      // client sent more before waiting for its answer.
      if (c.pipelined_since) return Rank{Standing::holds_back, now - *c.pipelined_since};
      return std::nullopt;
    case Connection::State::writing: {
      constexpr auto none = Clock::duration::zero();
      const auto untaken = now - c.last_taken;
      const auto answering = now - c.answer_started;
      const bool stalled = untaken >= kJudgingWindow;
      const bool trickled = answering >= kJudgingWindow && slower_than_prompt(c.sent, answering);
      // An answer the client is taking as fast as it goes out is not cut short.
      if (!stalled && !trickled && !c.pipelined_since) return std::nullopt;
      const auto pipelined = c.pipelined_since ? now - *c.pipelined_since : none;
      return Rank{Standing::holds_back,
                  std::max({stalled ? untaken : none, trickled ? answering : none, pipelined})};
    }
    case Connection::State::handling:
    case Connection::State::draining:
      break;
  }
  return std::nullopt;
}

}  // namespace

Connection* connection_to_evict(std::span<const std::unique_ptr<Connection>> connections, Clock::time_point now,
                                std::uint64_t live_session) {
  Connection* chosen = nullptr;
  std::optional<Rank> chosen_rank;
  for (const auto& c : connections) {
    const auto rank = rank_of(*c, now, live_session);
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
