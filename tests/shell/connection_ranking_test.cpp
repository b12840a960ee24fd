// Which connection the WebDriver server closes when a new one needs its place.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "shell/webdriver/connection_ranking.hpp"

namespace quorvane::webdriver {
namespace {

using namespace std::chrono_literals;
using State = Connection::State;

struct Shape {
  std::string name;
  std::function<void(Connection&, Clock::time_point now)> make;
};

// A connection between requests, or sending one that began `ago`, with `bytes` of it come.
void sending(Connection& c, Clock::time_point now, Clock::duration ago, std::size_t bytes) {
  c.request_started = now - ago;
  c.waiting_since = now - ago;
  c.arrived = bytes;
}

// The live session's number; connections that carried its id are never ended for a newcomer.
constexpr std::uint64_t kLiveSession = 7;

// Every shape at once, in the order the server ends them; the last ones are never ended.
const Shape kShapes[] = {
    // Answers go unread, are taken slower than a prompt client takes them, or requests come
    // pipelined: the longest at it first.
    {"a long answer taken at 40 KiB/s for 3 s", [](Connection& c, auto now) {
       c.state = State::writing;
       c.answer_started = now - 3s;
       c.last_taken = now - 200ms;
       c.sent = 120 * 1024;
     }},
    {"answers unread for 2 s", [](Connection& c, auto now) {
       c.state = State::writing;
       c.served = 3;
       c.last_taken = now - 2s;
     }},
    {"blocked writing for 1.5 s", [](Connection& c, auto now) {
       c.state = State::writing;
       c.last_taken = now - 1500ms;
     }},
    {"pipelined, between requests", [](Connection& c, auto now) {
       c.served = 40;
       c.waiting_since = now;
       c.pipelined_since = now - 300ms;
     }},
    {"pipelined, queued unanswered", [](Connection& c, auto now) {
       c.state = State::queued;
       c.pipelined_since = now - 100ms;
     }},
    {"pipelined, its answer being taken", [](Connection& c, auto now) {
       c.state = State::writing;
       c.last_taken = now;
       c.pipelined_since = now - 50ms;
     }},
    // Slower than a prompt client past the window, or silent for all of it.
    {"slow head for 3 s", [](Connection& c, auto now) { sending(c, now, 3s, 60); }},
    {"silent for 2 s", [](Connection& c, auto now) { c.waiting_since = now - 2s; }},
    {"slow body for 1 s", [](Connection& c, auto now) { sending(c, now, 1s, 900 * 1024); }},
    // Not judged yet: the oldest first.
    {"slow head for 0.5 s", [](Connection& c, auto now) { sending(c, now, 500ms, 60); }},
    {"silent for 10 ms", [](Connection& c, auto now) { c.waiting_since = now - 10ms; }},
    {"first request, head then body 2 ms later", [](Connection& c, auto now) { sending(c, now, 2ms, 200); }},
    // Past the window at a prompt pace.
    {"large body arriving promptly", [](Connection& c, auto now) { sending(c, now, 2s, 8 << 20); }},
    // Served before: the longest idle first.
    {"served in an ended session, idle for 4 s", [](Connection& c, auto now) {
       c.served = 9;
       c.session = kLiveSession - 1;
       c.waiting_since = now - 4s;
     }},
    {"served, idle for 3 s", [](Connection& c, auto now) {
       c.served = 5;
       c.waiting_since = now - 3s;
     }},
    {"served, head then body 2 ms later", [](Connection& c, auto now) {
       c.served = 1;
       sending(c, now, 2ms, 200);
     }},
    // Never ended to make room.
    {"served in the live session, idle for 4 s", [](Connection& c, auto now) {
       c.served = 9;
       c.session = kLiveSession;
       c.waiting_since = now - 4s;
     }},
    {"the live session's head, its body not yet come", [](Connection& c, auto now) {
       c.session = kLiveSession;
       sending(c, now, 2s, 150);
     }},
    {"the live session's answers unread for 2 s", [](Connection& c, auto now) {
       c.state = State::writing;
       c.session = kLiveSession;
       c.served = 3;
       c.last_taken = now - 2s;
       c.answer_started = now - 2s;
     }},
    {"accepted since the last poll", [](Connection& c, auto now) {
       c.just_accepted = true;
       c.waiting_since = now - 2s;
     }},
    {"a handler works on its request", [](Connection& c, auto) { c.state = State::handling; }},
    {"a handler works on its request, more pipelined", [](Connection& c, auto now) {
       c.state = State::handling;
       c.pipelined_since = now - 5s;
     }},
    {"whole request waiting for a handler", [](Connection& c, auto) { c.state = State::queued; }},
    {"its answer being taken", [](Connection& c, auto now) {
       c.state = State::writing;
       c.last_taken = now - 10ms;
       c.answer_started = now - 10ms;
     }},
    {"a long answer taken at 4 MiB/s for 2 s", [](Connection& c, auto now) {
       c.state = State::writing;
       c.answer_started = now - 2s;
       c.last_taken = now - 5ms;
       c.sent = 8 << 20;
     }},
    {"draining after a closing answer", [](Connection& c, auto) { c.state = State::draining; }},
    {"turned away", [](Connection& c, auto now) {
       c.turned_away = true;
       c.state = State::writing;
       c.last_taken = now - 5s;
     }},
};
constexpr std::size_t kEnded = 16;  // the shapes above that are ended, first to last

TEST(ConnectionRanking, EndsTheConnectionThatCostsMostForTheLeastShownFirst) {
  const auto now = Clock::now();
  std::vector<std::unique_ptr<Connection>> connections;
  // Listed from last to first, so that the order found is not the order listed.
  for (auto it = std::rbegin(kShapes); it != std::rend(kShapes); ++it) {
    auto c = std::make_unique<Connection>();
    c->id = connections.size() + 1;
    c->fd = 1000 + static_cast<int>(connections.size());  // never used as a descriptor
    c->waiting_since = now;
    c->last_taken = now;
    c->answer_started = now;
    it->make(*c, now);
    connections.push_back(std::move(c));
  }
  const auto name_of = [&](const Connection* c) { return std::rbegin(kShapes)[c->id - 1].name; };

  std::vector<std::string> ended;
  while (Connection* c = connection_to_evict(connections, now, kLiveSession)) {
    ended.push_back(name_of(c));
    c->fd = -1;
    ASSERT_LE(ended.size(), std::size(kShapes));
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kEnded; ++i) expected.push_back(kShapes[i].name);
  EXPECT_EQ(ended, expected);
}

TEST(ConnectionRanking, OnlyTheLiveSessionsConnectionsAreSpared) {
  const auto now = Clock::now();
  std::vector<std::unique_ptr<Connection>> connections;
  auto c = std::make_unique<Connection>();
  c->fd = 1000;
  c->served = 4;
  c->session = kLiveSession;
  c->waiting_since = now - 4s;
  connections.push_back(std::move(c));
  EXPECT_EQ(connection_to_evict(connections, now, kLiveSession), nullptr);
  // Once that session has ended (none live, or another one), the connection is one like any other.
  EXPECT_EQ(connection_to_evict(connections, now, 0), connections[0].get());
  EXPECT_EQ(connection_to_evict(connections, now, kLiveSession + 1), connections[0].get());
}

}  // namespace
}  // namespace quorvane::webdriver
