#pragma once

#include <memory>
#include <span>

#include "shell/webdriver/http_connection.hpp"

namespace quorvane::webdriver {

// The connection to close when a new one needs its place among those being served: the one that
// costs the server most for the least shown. A connection whose request a handler works on is
// never cut: the command runs to its end whatever happens to the connection, so cutting it would
// free no handler and only keep from the client whether its command took effect. Nor is it ever
// the only way to make room: when nothing else may go, the newcomer is turned away instead.
// Nothing when no connection may go.
Connection* connection_to_evict(std::span<const std::unique_ptr<Connection>> connections, Clock::time_point now);

// The drain to end first when drains are over their cap or descriptors run out: the oldest.
Connection* drain_to_end(std::span<const std::unique_ptr<Connection>> connections);

}  // namespace quorvane::webdriver
