#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "shell/webdriver/http_connection.hpp"

namespace quorvane::webdriver {

// The connection to close when a new one needs its place among those being served: the one that
// costs the server most for the least shown. Some are never cut, and when nothing else may go the
// newcomer is turned away instead:
// - a connection that has carried the id of the live session (`live_session`, 0 for none): a
//   newcomer has shown no such id, and whoever holds the session comes before anyone without it;
// - a connection whose request a handler works on: the command runs to its end whatever happens
//   to the connection, so cutting it would free no handler and only keep from the client whether
//   its command took effect;
// - a connection accepted since the loop last polled: its request may be waiting unread.
// Nothing when no connection may go.
Connection* connection_to_evict(std::span<const std::unique_ptr<Connection>> connections, Clock::time_point now,
                                std::uint64_t live_session);

// The drain to end first when drains are over their cap or descriptors run out: the oldest.
Connection* drain_to_end(std::span<const std::unique_ptr<Connection>> connections);

}  // namespace quorvane::webdriver
