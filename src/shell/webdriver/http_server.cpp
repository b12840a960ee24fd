// Stays whole past 400 lines: one poll loop whose connection states, turns, deadlines, handler
// queue and body budget change together. Which connection goes when room is needed is decided in
// connection_ranking.cpp, and what an answer looks like in http_answers.cpp.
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
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/heap_release.hpp"
#include "base/sized_thread.hpp"
#include "base/worker_pool.hpp"
#include "shell/webdriver/connection_ranking.hpp"
#include "shell/webdriver/http_answers.hpp"
#include "shell/webdriver/http_connection.hpp"
#include "shell/webdriver/memory_release.hpp"

namespace quorvane::webdriver {

namespace {

// Largest single read; a connection never takes more than its parser allows.
constexpr std::size_t kReadChunk = 64 * 1024;
// Input room a connection keeps between requests; a larger buffer left by a long request goes.
constexpr std::size_t kKeptInputRoom = 4 * 1024;
// Connections taken from the listener in one pass. What those taken have already sent is read in
// the next pass, before more newcomers are weighed against them: a burst of connections taken all
// at once would push out, unread, a client whose whole request was already waiting.
constexpr std::size_t kAcceptedPerPass = 8;
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;
constexpr std::size_t kWorkingCopies = 3;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

class WebDriverHttpServer::Loop {
  struct Key {};  // a loop is made by `open` only, which starts its threads

 public:
  Loop(Key, std::shared_ptr<WebDriverService> service, HttpLimits limits, int listener, std::uint16_t port)
      : service_(std::move(service)), limits_(limits), listener_(listener), port_(port) {
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  }

  static WdResult<std::unique_ptr<Loop>> open(std::shared_ptr<WebDriverService> service, HttpLimits limits,
                                              int listener, std::uint16_t port) {
    auto loop = std::make_unique<Loop>(Key{}, std::move(service), limits, listener, port);
    try {
      loop->pool_ = std::make_unique<WorkerPool>(limits.max_handling);
    } catch (const std::system_error& e) {
      loop->listener_ = -1;  // the caller still owns it
      return std::unexpected(WdError::unknown_error(std::string("cannot start the request handlers: ") + e.what()));
    }
    auto thread = SizedThread::start(limits.loop_stack_bytes, [raw = loop.get()] { raw->run(); });
    if (!thread) {
      loop->listener_ = -1;
      return std::unexpected(WdError::unknown_error("cannot start the server thread: " + thread.error()));
    }
    loop->thread_ = std::move(*thread);
    return loop;
  }

  ~Loop() {
    stopping_ = true;
    wake();
    thread_.join();
    pool_.reset();
    close_fd(wake_[0]);
    close_fd(wake_[1]);
  }

  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

 private:
  using State = Connection::State;

  struct Finished {
    std::uint64_t connection = 0;
    Reply reply;
    bool keep_alive = true;
    bool large = false;
  };

  void wake() {
    if (wake_[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] auto ignored = ::write(wake_[1], &byte, 1);
    }
  }

  // Each pass gives every connection at most one request's turn: a connection with many requests
  // pipelined is worked through over many passes, between everyone else's, and never by nesting
  // one answer's follow-up inside another.
  void run() {
    std::vector<pollfd> fds;
    while (!stopping_) {
      fds.clear();
      // While the process has no descriptor to spare, the pending connection would wake the
      // loop at once, again and again: the listener rests for a moment instead.
      const bool accepting = Clock::now() >= accept_paused_until_;
      fds.push_back({accepting ? listener_ : -1, POLLIN, 0});
      fds.push_back({wake_[0], POLLIN, 0});
      bool turns_waiting = false;
      for (const auto& c : connections_) {
        fds.push_back(watch(*c));
        turns_waiting = turns_waiting || (c->state == State::reading && c->unparsed);
      }
      const int ready = ::poll(fds.data(), fds.size(), turns_waiting ? 0 : next_timeout_ms());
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
        auto& c = *connections_[i];
        c.just_accepted = false;  // what it had sent by the poll is read now
        if (fds[i + 2].revents == 0 || !c.open()) continue;
        if (c.state == State::reading) {
          on_readable(c);
        } else if (c.state == State::writing) {
          on_writable(c);
        } else if (c.state == State::draining) {
          on_drainable(c);
        }
      }
      collect_finished();
      take_turns();
      start_queued();
      expire(Clock::now());
      if (fds[0].revents != 0) accept_new();
      std::erase_if(connections_, [this](const std::unique_ptr<Connection>& c) {
        if (c->open()) return false;
        release_budget(*c);
        return true;
      });
    }
    shut_down();
  }

  pollfd watch(const Connection& c) const {
    switch (c.state) {
      case State::reading:
        // A parser that takes no more bytes decides on what it has, on the connection's turn.
        return {c.parser.read_allowance(c.in) > 0 ? c.fd : -1, POLLIN, 0};
      case State::writing:
        return {c.fd, POLLOUT, 0};
      case State::draining:
        return {c.fd, POLLIN, 0};
      case State::queued:
      case State::handling:
        break;
    }
    // A connection whose request waits or is being handled is not watched: its next bytes wait.
    return {-1, 0, 0};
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
    for (std::size_t taken = 0; taken < kAcceptedPerPass; ++taken) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // A drain holds a descriptor for an answer already sent: it goes before anyone waits.
          if (Connection* drain = drain_to_end(connections_)) {
            close_connection(*drain);
            continue;
          }
          accept_paused_until_ = Clock::now() + std::chrono::milliseconds(100);
        }
        return;  // EAGAIN, or a connection that went away before it was taken
      }
      const auto now = Clock::now();
      bool room = count_serving() < limits_.max_connections;
      if (!room) {
        if (Connection* costly = connection_to_evict(connections_, now, service_->live_session())) {
          close_connection(*costly);
          room = true;
        }
      }
      auto owned = std::make_unique<Connection>();
      Connection& c = *owned;
      c.id = ++next_id_;
      c.fd = fd;
      c.parser = RequestParser(limits_.request);
      c.just_accepted = true;
      connections_.push_back(std::move(owned));
      if (room) {
        wait_for_request(c, now);
      } else {
        turn_away(c);
      }
    }
  }

  std::size_t count_serving() const {
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
      return c->open() && !c->on_the_way_out();
    }));
  }

  // Keeps the connections on their way out under their cap, ending the oldest drains first.
  void bound_the_way_out(Connection& newest) {
    auto leaving = [this] {
      return std::count_if(connections_.begin(), connections_.end(),
                           [](const auto& c) { return c->open() && c->on_the_way_out(); });
    };
    while (static_cast<std::size_t>(leaving()) > limits_.max_draining) {
      Connection* oldest = drain_to_end(connections_);
      if (oldest == nullptr || oldest == &newest) {
        close_connection(newest);
        return;
      }
      close_connection(*oldest);
    }
  }

  // Answers and then reads and drops what the client sends, as after any closing answer: closing
  // with its request unread would reset the connection, and the client might never see the answer.
  void turn_away(Connection& c) {
    c.turned_away = true;
    respond(c, too_many_connections_reply(), false);
    if (c.open()) bound_the_way_out(c);
  }

  // What is left in the input past a request is the next one, sent before this one's answer; blank
  // lines are not (some clients end a body with one).
  static bool holds_next_request(const Connection& c) { return c.in.find_first_not_of("\r\n") != std::string::npos; }

  void wait_for_request(Connection& c, Clock::time_point now) {
    // A client counts as pipelining until an answer has gone out with nothing of its next request
    // behind it: until then it has not waited for any answer.
    if (!holds_next_request(c)) c.pipelined_since.reset();
    c.state = State::reading;
    c.request_started.reset();
    c.session_looked_up = false;
    c.answers_head = false;
    c.waiting_since = now;
    c.deadline = now + limits_.idle_timeout;
    c.arrived = c.in.size();
    c.unparsed = !c.in.empty();
    if (c.in.empty() && c.in.capacity() > kKeptInputRoom) std::string().swap(c.in);
  }

  void on_readable(Connection& c) {
    const std::size_t allowance = std::min(c.parser.read_allowance(c.in), kReadChunk);
    if (allowance == 0) return;
    // Read into the loop's own buffer: a connection's input grows only by what came.
    read_buffer_.resize(kReadChunk);
    const auto got = ::recv(c.fd, read_buffer_.data(), allowance, 0);
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close_connection(c);
      return;
    }
    c.in.append(read_buffer_.data(), static_cast<std::size_t>(got));
    c.arrived += static_cast<std::size_t>(got);
    c.unparsed = true;
  }

  void take_turns() {
    const std::size_t count = connections_.size();
    for (std::size_t i = 0; i < count; ++i) {
      auto& c = *connections_[i];
      if (!c.open() || c.state != State::reading || !c.unparsed) continue;
      c.unparsed = false;
      process_input(c);
      // A parser that neither decides nor takes more would leave the connection stuck for ever.
      if (c.open() && c.state == State::reading && !c.unparsed && c.parser.read_allowance(c.in) == 0) {
        close_connection(c);
      }
    }
  }

  void process_input(Connection& c) {
    const auto status = c.parser.consume(c.in);
    c.answers_head = c.parser.request().method == "HEAD";
    if (c.parser.started() && !c.request_started) {
      c.request_started = Clock::now();
      c.deadline = *c.request_started + limits_.request_deadline;
    }
    if (status == RequestParser::Status::refused) {
      respond(c, error_reply(refusal_error(c.parser.refusal())), false);
      return;
    }
    // A request of the live session marks its connection as the session's as soon as its head is
    // read, before its body has come.
    if (!c.session_looked_up && !c.parser.request().path.empty()) {
      c.session_looked_up = true;
      if (const auto session = service_->session_named_by(c.parser.request().path); session != 0) c.session = session;
    }
    // A body is budgeted as its bytes come: announcing a large body and sending nothing holds
    // nothing, and the body's first bytes are free, so small requests always get through.
    const auto received = c.parser.request().body.size();
    const auto free_share = limits_.body_bytes_always_admitted;
    const auto needed = received > free_share ? received - free_share : 0;
    if (needed > c.reserved) {
      if (budget_used_ - c.reserved + needed > limits_.max_buffered_body_bytes) {
        respond(c, error_reply(WdError::unknown_error("too many large requests at once; try again")), false);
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
    accept_request(c, c.parser.take_request());
  }

  void accept_request(Connection& c, HttpRequest request) {
    if (holds_next_request(c) && !c.pipelined_since) c.pipelined_since = Clock::now();
    if (!is_loopback_host(request.host, port_) || request.has_origin) {
      respond(c,
              error_reply(WdError::invalid_argument(
                  "requests from outside the local machine's WebDriver clients are refused")),
              request.keep_alive);
      return;
    }
    c.request = std::move(request);
    c.state = State::queued;
    c.deadline = Clock::now() + limits_.handler_wait;
    queue_.push_back(&c);
  }

  bool is_large(const HttpRequest& request) const { return request.body.size() > limits_.body_bytes_always_admitted; }

  // Hands waiting requests to free handlers in the order they came; a large body waits for the
  // large bodies' own share of handlers without holding up the small requests behind it.
  void start_queued() {
    for (auto it = queue_.begin(); it != queue_.end() && handling_ < limits_.max_handling;) {
      Connection& c = **it;
      const bool large = is_large(*c.request);
      if (large && large_handling_ >= limits_.max_handling_large) {
        ++it;
        continue;
      }
      it = queue_.erase(it);
      hand_over(c, large);
    }
  }

  void hand_over(Connection& c, bool large) {
    ++handling_;
    if (large) {
      ++large_handling_;
      // Reading the body as JSON holds about three more copies of it (the parser's token, its
      // record of the token's characters, and the value) until the command is done: they count
      // against the budget too, so that bodies arriving meanwhile are refused rather than read.
      const auto working = kWorkingCopies * c.request->body.size();
      budget_used_ += working;
      c.reserved += working;
    }
    c.state = State::handling;
    pool_->post([this, connection = c.id, large, request = std::move(*c.request)]() mutable {
      Reply reply = service_->handle(request.method, request.path, request.body);
      const bool keep_alive = request.keep_alive;
      request = HttpRequest{};  // the body goes before its share of the budget is given back
      {
        std::lock_guard lock(finished_mutex_);
        finished_.push_back(Finished{connection, std::move(reply), keep_alive, large});
      }
      wake();
    });
    c.request.reset();
  }

  void collect_finished() {
    std::vector<Finished> done;
    {
      std::lock_guard lock(finished_mutex_);
      done.swap(finished_);
    }
    bool large_done = false;
    for (auto& f : done) {
      --handling_;
      if (f.large) {
        --large_handling_;
        large_done = true;
      }
      for (auto& c : connections_) {
        if (c->id == f.connection && c->open() && c->state == State::handling) {
          release_budget(*c);
          if (f.keep_alive) ++c->served;
          respond(*c, std::move(f.reply), f.keep_alive);
          break;
        }
      }
    }
    if (large_done && large_handling_ == 0) give_back_freed_heap();
  }

  void respond(Connection& c, Reply reply, bool keep_alive) {
    c.out = http_response(reply, keep_alive, c.answers_head);
    c.sent = 0;
    c.answer_started = Clock::now();
    c.last_taken = c.answer_started;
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
      c.last_taken = Clock::now();
    }
    std::string().swap(c.out);
    c.sent = 0;
    release_budget(c);
    if (c.close_after_write) {
      start_draining(c);
      return;
    }
    c.parser.reset();
    // A pipelined request may already be waiting in the input: it is read on the next turn.
    wait_for_request(c, Clock::now());
  }

  void start_draining(Connection& c) {
    std::string().swap(c.in);
    c.parser.reset();
    ::shutdown(c.fd, SHUT_WR);
    c.state = State::draining;
    c.unparsed = false;
    c.drained = 0;
    c.deadline = Clock::now() + limits_.drain_time;
    bound_the_way_out(c);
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
      if (!c->open() || c->state == State::handling || now < c->deadline) continue;
      if (c->state == State::queued) {
        std::erase(queue_, c.get());
        const bool keep_alive = c->request->keep_alive;
        c->request.reset();
        release_budget(*c);
        respond(*c, error_reply(WdError::unknown_error("the server is busy with other requests; try again")),
                keep_alive);
      } else if (c->state == State::reading && c->request_started) {
        respond(*c,
                error_reply(WdError{"timeout", "the request did not arrive whole within " +
                                                   std::to_string(limits_.request_deadline.count()) + " ms"}),
                false);
      } else {
        close_connection(*c);
      }
    }
  }

  void close_connection(Connection& c) {
    if (c.state == State::queued) std::erase(queue_, &c);
    close_fd(c.fd);
    std::string().swap(c.in);
    std::string().swap(c.out);
    c.request.reset();
    c.parser.reset();
  }

  void release_budget(Connection& c) {
    budget_used_ -= c.reserved;
    c.reserved = 0;
  }

  void shut_down() {
    close_fd(listener_);
    for (auto& c : connections_) close_connection(*c);
    queue_.clear();
    // The service releases waiting requests when the application ends; wait for every handler.
    pool_.reset();
    connections_.clear();
  }

  std::shared_ptr<WebDriverService> service_;
  HttpLimits limits_;
  int listener_;
  std::uint16_t port_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};

  // Loop thread only.
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<Connection*> queue_;  // whole requests waiting for a handler, in order of arrival
  std::string read_buffer_;
  std::size_t handling_ = 0;
  std::size_t large_handling_ = 0;
  std::uint64_t next_id_ = 0;
  std::size_t budget_used_ = 0;
  Clock::time_point accept_paused_until_{};

  std::mutex finished_mutex_;
  std::vector<Finished> finished_;
  // Declared after what its tasks touch, so that they are all done before that goes.
  std::unique_ptr<WorkerPool> pool_;
  SizedThread thread_;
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
  keep_large_blocks_apart();
  auto loop = Loop::open(service_, limits_, fd, bound);
  if (!loop) {
    ::close(fd);
    return std::unexpected(loop.error());
  }
  loop_ = std::move(*loop);
  return bound;
}

void WebDriverHttpServer::stop() { loop_.reset(); }

}  // namespace quorvane::webdriver
