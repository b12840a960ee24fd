// Stays whole past 400 lines: one poll loop whose connection states, deadlines and body budget change together.
#include "shell/webdriver/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane::webdriver {

namespace {

using Clock = std::chrono::steady_clock;

// Largest single read; a connection never takes more than its parser allows.
constexpr std::size_t kReadChunk = 64 * 1024;
// After an answer that closes the connection, what the client still sends is read and dropped for
// a moment, so that closing does not reset the connection before the client has read the answer.
constexpr std::chrono::milliseconds kDrainTime{1'000};
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;
// Connections refused at the connection cap that are drained at once; more are closed at once.
constexpr std::size_t kMostTurnedAway = 32;

bool is_loopback_host(std::string_view host, std::uint16_t port) {
  std::string with_port = ":";
  with_port += std::to_string(port);
  if (host.ends_with(with_port)) host.remove_suffix(with_port.size());
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string error_text(const WdError& error) {
  return error_body(error).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string http_response(int status, std::string_view body, bool keep_alive) {
  std::string out;
  out.reserve(body.size() + 160);
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-cache\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

WdError refusal_error(const HttpRefusal& refusal) {
  if (refusal.status == 408) return WdError{"timeout", refusal.message};
  if (refusal.status >= 500) return WdError::unknown_error(refusal.message);
  return WdError::invalid_argument(refusal.message);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

class WebDriverHttpServer::Loop {
 public:
  Loop(std::shared_ptr<WebDriverService> service, HttpLimits limits, int listener, std::uint16_t port)
      : service_(std::move(service)), limits_(limits), listener_(listener), port_(port) {
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    close_fd(wake_[0]);
    close_fd(wake_[1]);
  }

  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

 private:
  enum class State { reading, handling, writing, draining };

  struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    State state = State::reading;
    std::string in;
    RequestParser parser;
    bool request_started = false;
    Clock::time_point ready_since;  // when it began waiting for its current request
    Clock::time_point deadline;
    std::string out;
    std::size_t sent = 0;
    bool close_after_write = false;
    std::size_t reserved = 0;  // share of the body budget this connection holds
    std::size_t drained = 0;
    bool turned_away = false;  // refused at the connection cap: answered 503 and drained, not kept
  };

  struct Finished {
    std::uint64_t handler = 0;
    std::uint64_t connection = 0;
    Reply reply;
    bool keep_alive = true;
  };

  void wake() {
    if (wake_[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] auto ignored = ::write(wake_[1], &byte, 1);
    }
  }

  void run() {
    std::vector<pollfd> fds;
    while (!stopping_) {
      fds.clear();
      // While the process has no descriptor to spare, the pending connection would wake the
      // loop at once, again and again: the listener rests for a moment instead.
      const bool accepting = Clock::now() >= accept_paused_until_;
      fds.push_back({accepting ? listener_ : -1, POLLIN, 0});
      fds.push_back({wake_[0], POLLIN, 0});
      for (const auto& c : connections_) {
        short events = 0;
        if (c->state == State::reading || c->state == State::draining) events = POLLIN;
        if (c->state == State::writing) events = POLLOUT;
        // A connection whose request is being handled is not watched: its next bytes wait.
        fds.push_back({c->state == State::handling ? -1 : c->fd, events, 0});
      }
      const int ready = ::poll(fds.data(), fds.size(), next_timeout_ms());
      if (ready < 0 && errno != EINTR) break;
      if (stopping_) break;

      if (fds[1].revents != 0) {
        char sink[64];
        while (::read(wake_[0], sink, sizeof sink) > 0) {
        }
      }
      // Connections first (their indices match `fds`), then the new ones.
      const std::size_t watched = connections_.size();
      for (std::size_t i = 0; i < watched; ++i) {
        const auto revents = fds[i + 2].revents;
        if (revents == 0) continue;
        auto& c = *connections_[i];
        if (c.state == State::reading) {
          on_readable(c);
        } else if (c.state == State::writing) {
          on_writable(c);
        } else if (c.state == State::draining) {
          on_drainable(c);
        }
      }
      collect_finished();
      expire(Clock::now());
      if (fds[0].revents != 0) accept_new();
      std::erase_if(connections_, [this](const std::unique_ptr<Connection>& c) {
        if (c->fd >= 0) return false;
        release_budget(*c);
        return true;
      });
    }
    shut_down();
  }

  int next_timeout_ms() const {
    auto soonest = Clock::now() + std::chrono::seconds(1);
    if (accept_paused_until_ > Clock::now()) soonest = std::min(soonest, accept_paused_until_);
    for (const auto& c : connections_) {
      if (c->state != State::handling) soonest = std::min(soonest, c->deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
  }

  void accept_new() {
    while (true) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          accept_paused_until_ = Clock::now() + std::chrono::milliseconds(100);
        }
        return;  // EAGAIN, or a connection that went away before it was taken
      }
      const bool full = count_connections(false) >= limits_.max_connections && !evict_one();
      auto c = std::make_unique<Connection>();
      c->id = ++next_id_;
      c->fd = fd;
      c->parser = RequestParser(limits_.request);
      if (full) {
        turn_away(*c);
        if (count_connections(true) >= kMostTurnedAway) close_connection(*c);
      } else {
        wait_for_request(*c, Clock::now());
      }
      if (c->fd >= 0) connections_.push_back(std::move(c));
    }
  }

  std::size_t count_connections(bool turned_away) const {
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [turned_away](const auto& c) {
      return c->fd >= 0 && c->turned_away == turned_away;
    }));
  }

  // Answers 503 and then reads and drops what the client sends, as after any closing answer:
  // closing with its request unread would reset the connection, and the client might never see
  // the answer.
  void turn_away(Connection& c) {
    c.turned_away = true;
    respond(c, Reply{503, error_text(WdError::unknown_error("the server has too many connections"))}, false);
  }

  // Makes room for a new connection by closing the one that has waited longest for a request to
  // arrive whole: clients that are served promptly are never the ones that go.
  bool evict_one() {
    Connection* oldest = nullptr;
    for (auto& c : connections_) {
      if (c->fd < 0 || c->state != State::reading) continue;
      if (oldest == nullptr || c->ready_since < oldest->ready_since) oldest = c.get();
    }
    if (oldest == nullptr) return false;
    close_connection(*oldest);
    std::erase_if(connections_, [this](const std::unique_ptr<Connection>& c) {
      if (c->fd >= 0) return false;
      release_budget(*c);
      return true;
    });
    return true;
  }

  void wait_for_request(Connection& c, Clock::time_point now) {
    c.state = State::reading;
    c.request_started = false;
    c.ready_since = now;
    c.deadline = now + limits_.idle_timeout;
  }

  void on_readable(Connection& c) {
    const std::size_t allowance = std::min(c.parser.read_allowance(c.in), kReadChunk);
    if (allowance == 0) {
      process_input(c);
      // A parser that neither decides nor takes more would have the loop spin on this socket.
      if (c.state == State::reading && c.parser.read_allowance(c.in) == 0) close_connection(c);
      return;
    }
    const auto old_size = c.in.size();
    c.in.resize(old_size + allowance);
    const auto got = ::recv(c.fd, c.in.data() + old_size, allowance, 0);
    if (got <= 0) {
      c.in.resize(old_size);
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close_connection(c);
      return;
    }
    c.in.resize(old_size + static_cast<std::size_t>(got));
    process_input(c);
  }

  void process_input(Connection& c) {
    const auto status = c.parser.consume(c.in);
    if (c.parser.started() && !c.request_started) {
      c.request_started = true;
      c.deadline = Clock::now() + limits_.request_deadline;
    }
    if (status == RequestParser::Status::refused) {
      respond(c, Reply{c.parser.refusal().status, error_text(refusal_error(c.parser.refusal()))}, false);
      return;
    }
    // A body is budgeted as its bytes come: announcing a large body and sending nothing holds
    // nothing, and the body's first bytes are free, so small requests always get through.
    const auto received = c.parser.request().body.size();
    const auto free_share = limits_.body_bytes_always_admitted;
    const auto needed = received > free_share ? received - free_share : 0;
    if (needed > c.reserved) {
      if (budget_used_ - c.reserved + needed > limits_.max_buffered_body_bytes) {
        respond(c, Reply{503, error_text(WdError::unknown_error("too many large requests at once; try again"))}, false);
        return;
      }
      budget_used_ += needed - c.reserved;
      c.reserved = needed;
    }
    if (status == RequestParser::Status::incomplete) {
      if (c.parser.wants_continue()) {
        c.parser.continue_sent();
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(kContinue.size())) {
          close_connection(c);
        }
      }
      return;
    }
    dispatch(c, c.parser.take_request());
  }

  void dispatch(Connection& c, HttpRequest request) {
    if (!is_loopback_host(request.host, port_) || request.has_origin) {
      respond(c,
              Reply{403, error_text(WdError::unknown_error(
                             "requests from outside the local machine's WebDriver clients are refused"))},
              request.keep_alive);
      return;
    }
    if (handlers_.size() >= limits_.max_handling) {
      respond(c, Reply{503, error_text(WdError::unknown_error("the server is busy with other requests; try again"))},
              request.keep_alive);
      return;
    }
    const auto handler = ++next_id_;
    const auto connection = c.id;
    const bool keep_alive = request.keep_alive;
    try {
      handlers_.emplace(handler, std::thread([this, handler, connection, request = std::move(request)] {
        Reply reply = service_->handle(request.method, request.path, request.body);
        {
          std::lock_guard lock(finished_mutex_);
          finished_.push_back(Finished{handler, connection, std::move(reply), request.keep_alive});
        }
        wake();
      }));
    } catch (const std::system_error&) {
      respond(c, Reply{503, error_text(WdError::unknown_error("the server cannot take more work now; try again"))},
              keep_alive);
      return;
    }
    c.state = State::handling;
  }

  void collect_finished() {
    std::vector<Finished> done;
    {
      std::lock_guard lock(finished_mutex_);
      done.swap(finished_);
    }
    for (auto& f : done) {
      if (auto it = handlers_.find(f.handler); it != handlers_.end()) {
        it->second.join();
        handlers_.erase(it);
      }
      for (auto& c : connections_) {
        if (c->id == f.connection && c->fd >= 0 && c->state == State::handling) {
          release_budget(*c);
          respond(*c, std::move(f.reply), f.keep_alive);
          break;
        }
      }
    }
  }

  void respond(Connection& c, Reply reply, bool keep_alive) {
    c.out = http_response(reply.status, reply.body, keep_alive);
    c.sent = 0;
    c.close_after_write = !keep_alive;
    c.state = State::writing;
    c.deadline = Clock::now() + limits_.write_deadline;
    on_writable(c);
  }

  void on_writable(Connection& c) {
    while (c.sent < c.out.size()) {
      const auto n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        close_connection(c);
        return;
      }
      c.sent += static_cast<std::size_t>(n);
    }
    std::string().swap(c.out);
    c.sent = 0;
    if (c.close_after_write) {
      release_budget(c);
      std::string().swap(c.in);
      ::shutdown(c.fd, SHUT_WR);
      c.state = State::draining;
      c.drained = 0;
      c.deadline = Clock::now() + kDrainTime;
      return;
    }
    release_budget(c);
    c.parser.reset();
    wait_for_request(c, Clock::now());
    // A pipelined request may already be waiting in the input.
    if (!c.in.empty()) process_input(c);
  }

  void on_drainable(Connection& c) {
    char sink[16 * 1024];
    const auto got = ::recv(c.fd, sink, sizeof sink, 0);
    if (got > 0) {
      c.drained += static_cast<std::size_t>(got);
      if (c.drained > kDrainBytes) close_connection(c);
      return;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close_connection(c);
  }

  void expire(Clock::time_point now) {
    for (auto& c : connections_) {
      if (c->fd < 0 || c->state == State::handling || now < c->deadline) continue;
      if (c->state == State::reading && c->request_started) {
        respond(*c,
                Reply{408, error_text(WdError{"timeout", "the request did not arrive whole within " +
                                                             std::to_string(limits_.request_deadline.count()) +
                                                             " ms"})},
                false);
      } else {
        close_connection(*c);
      }
    }
  }

  void close_connection(Connection& c) {
    close_fd(c.fd);
    std::string().swap(c.in);
    std::string().swap(c.out);
  }

  void release_budget(Connection& c) {
    budget_used_ -= c.reserved;
    c.reserved = 0;
  }

  void shut_down() {
    close_fd(listener_);
    for (auto& c : connections_) close_connection(*c);
    // The service releases waiting requests when the application ends; wait for every handler.
    for (auto& [id, thread] : handlers_) thread.join();
    handlers_.clear();
    connections_.clear();
  }

  std::shared_ptr<WebDriverService> service_;
  HttpLimits limits_;
  int listener_;
  std::uint16_t port_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  // Loop thread only.
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<std::uint64_t, std::thread> handlers_;
  std::uint64_t next_id_ = 0;
  std::size_t budget_used_ = 0;
  Clock::time_point accept_paused_until_{};

  std::mutex finished_mutex_;
  std::vector<Finished> finished_;
};

WebDriverHttpServer::WebDriverHttpServer(std::shared_ptr<WebDriverService> service, HttpLimits limits)
    : service_(std::move(service)), limits_(limits) {}

WebDriverHttpServer::~WebDriverHttpServer() { stop(); }

WdResult<std::uint16_t> WebDriverHttpServer::start(std::uint16_t port) {
  if (loop_) return std::unexpected(WdError::unknown_error("the server is already running"));
  const auto cannot_listen = [port](const char* why) {
    return std::unexpected(WdError::unknown_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return cannot_listen(std::strerror(errno));
  // Address reuse allows quick restarts; port sharing (SO_REUSEPORT) is left off so that a second
  // listener cannot take some of the connections.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return cannot_listen(why.c_str());
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return cannot_listen(why.c_str());
  }
  const auto bound = ntohs(address.sin_port);
  loop_ = std::make_unique<Loop>(service_, limits_, fd, bound);
  return bound;
}

void WebDriverHttpServer::stop() { loop_.reset(); }

}  // namespace quorvane::webdriver
