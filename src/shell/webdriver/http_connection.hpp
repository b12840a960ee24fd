#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/webdriver/http_request_parser.hpp"

namespace quorvane::webdriver {

using Clock = std::chrono::steady_clock;

// One client connection of the WebDriver server, as its loop thread keeps it.
struct Connection {
  enum class State {
    reading,   // waiting for (the rest of) a request
    queued,    // a whole request waits for a handler
    handling,  // a handler works on its request; nothing more is read meanwhile
    writing,   // an answer is going out
    draining,  // after a closing answer: read and dropped for a moment, then closed
  };

  std::uint64_t id = 0;
  int fd = -1;
  State state = State::reading;
  std::string in;
  RequestParser parser;
  // `in` holds bytes the parser has not looked at: the connection wants a turn.
  bool unparsed = false;

  // Accepted since the loop last polled: what the client sent at once may be waiting unread.
  bool just_accepted = false;
  // The session whose id its requests have carried (the live one's number when the request came),
  // 0 for none; and whether the current request's path has been looked at for it.
  std::uint64_t session = 0;
  bool session_looked_up = false;

  Clock::time_point waiting_since;                   // accepted, or its last answer went out
  std::optional<Clock::time_point> request_started;  // the current request's first byte came
  std::size_t arrived = 0;  // bytes read since it began waiting for the current request
  std::size_t served = 0;   // answers sent that kept the connection open
  // Since when the client has sent requests without waiting for their answers: set when a request
  // is found whole with the next one's bytes already behind it, cleared once an answer goes out
  // with none behind it.
  std::optional<Clock::time_point> pipelined_since;
  Clock::time_point deadline;

  std::optional<HttpRequest> request;  // a whole request while it is queued
  std::string out;
  std::size_t sent = 0;
  Clock::time_point answer_started;  // the answer going out began
  Clock::time_point last_taken;  // the client last took bytes of the answer going out (or it began)
  bool answers_head = false;     // the current request is a HEAD: its answer goes without a body
  bool close_after_write = false;
  std::size_t reserved = 0;  // share of the body budget this connection holds
  std::size_t drained = 0;
  bool turned_away = false;  // refused at the connection cap: answered, drained, never served

  bool open() const { return fd >= 0; }
  // Closing answers and turned-away connections are kept apart from the connections being served.
  bool on_the_way_out() const { return state == State::draining || turned_away; }
};

}  // namespace quorvane::webdriver
