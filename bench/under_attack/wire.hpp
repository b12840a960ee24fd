#pragma once
// Raw loopback HTTP for the WebDriver attack benchmark: every byte and every try is the bench's own,
// so a first try is exactly one request on one connection.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace attack {

using Clock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1:`port`; -1 when it cannot be made within `timeout`. A
// `receive_buffer` above 0 bounds what the kernel takes for it unread (the window it offers).
int connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                     int receive_buffer = 0);

// Sends all of `bytes` before `deadline`; false when the connection fails or time runs out.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline);

struct Response {
  int status = 0;
  bool closes = false;  // the server said it closes the connection
  std::string body;
};

// Reads one whole response (head and Content-Length body) from `fd`, keeping what follows it in
// `buffer`; nothing when the connection ends or `deadline` passes first.
std::optional<Response> read_response(int fd, std::string& buffer, Clock::time_point deadline);

// One request's bytes; `host` is the Host header's value.
std::string request(std::string_view method, std::string_view path, std::string_view host, std::string_view body = {},
                    std::string_view extra_headers = {});

void close_quietly(int& fd);

}  // namespace attack
