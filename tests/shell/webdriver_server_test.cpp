/*
 * Tests the WebDriver HTTP server and the service behind it over loopback. Each test starts the
 * chain of ScriptedHost, WebViewBridge (posting to the test's MainLoop), WebDriverService and
 * WebDriverHttpServer on a port the system picks. It then speaks to the server with
 * httplib::Client for well-formed commands, or with RawConnection for byte-exact, malformed or
 * stalled traffic. The server runs in this process, so helpers find its socket ends through
 * /proc/self/fd and read their kernel queues with ioctl to learn how much it has read or left
 * unsent. `start` may be called again within a test to rebuild the chain with other ServiceOptions
 * or HttpLimits; it drops the old server first.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "shell/webdriver/http_server.hpp"
#include "shell/webdriver/service.hpp"
#include "webdriver_test_support.hpp"

namespace quorvane::webdriver {
namespace {

using nlohmann::json;
using testing::MainLoop;
using testing::ScriptedHost;
using namespace std::chrono_literals;

// The page script's success reply: a fixed prefix, then the value's text as the page wrote it.
std::string ok_reply(const json& value) { return R"({"ok":true,"value":)" + value.dump() + "}"; }
// Splices the text in unparsed, so key order and escapes reach the server exactly as a page would
// have written them.
std::string ok_reply_text(const std::string& value_text) { return R"({"ok":true,"value":)" + value_text + "}"; }
// A failure reply carrying the WebDriver error code and the message the server should pass on.
std::string error_reply(const std::string& code, const std::string& message) {
  return json{{"ok", false}, {"error", code}, {"message", message}}.dump();
}

// A raw client connection, for what a well-behaved HTTP client would never send.
class RawConnection {
 public:
  // `receive_buffer` bytes (0: the system's default) bound what the kernel keeps unread for it.
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Set before connect so the connection's receive window is sized by it; the result is not
    // checked.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays false when either the socket or the connect failed; fd_ may then be -1 and every send
    // fails.
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes writing to a connection the server has closed return an error instead
      // of raising SIGPIPE in the test process.
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Zero or an error ends the send; bytes already sent stay sent.
      if (n <= 0) return false;
      // After a partial send, the rest goes out in the next round.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one whole response (head and Content-Length body); empty when the server closed first
  // or nothing came within `timeout`.
  std::string response(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // Bytes past one response stay in buffer_ for the next call, which is how pipelined answers
      // are split apart.
      if (const auto head_end = buffer_.find("\r\n\r\n"); head_end != std::string::npos) {
        std::size_t length = 0;
        // Only a Content-Length inside the head counts. With none, the body is taken as empty,
        // which fits the 100 Continue answer. Chunked bodies are not read.
        if (const auto at = buffer_.find("Content-Length: "); at != std::string::npos && at < head_end) {
          // 16 is the length of "Content-Length: ", and stoul stops at the CR. For example, a head
          // whose "\r\n\r\n" starts at offset 120 with length 35 needs 120 + 4 + 35 = 159 bytes.
          length = std::stoul(buffer_.substr(at + 16));
        }
        if (buffer_.size() >= head_end + 4 + length) {
          auto whole = buffer_.substr(0, head_end + 4 + length);
          buffer_.erase(0, whole.size());
          return whole;
        }
      }
      // The time left is recomputed every round, so the whole call stays within `timeout`, not
      // each poll separately.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      // A timeout or a poll error gives empty, with any partial bytes kept in buffer_.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      // End of file or a receive error also gives empty, even when part of an answer has come.
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads one response's head, leaving whatever follows it unread.
  std::string head(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // Only the head is taken. Any body after it stays in buffer_, which lets a HEAD answer be
      // checked for having none (see pending()).
      if (const auto head_end = buffer_.find("\r\n\r\n"); head_end != std::string::npos) {
        auto whole = buffer_.substr(0, head_end + 4);
        buffer_.erase(0, whole.size());
        return whole;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // What has come and is not read yet.
  const std::string& pending() const { return buffer_; }

  // True once the server has closed the connection (reading gives end of file or an error).
  bool closed_by_server(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // With a zero timeout, only what has already arrived is checked.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char chunk[4096];
    while (true) {
      // Drains without blocking; data that is still coming is kept in buffer_, so later reads lose
      // nothing.
      const auto n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      // End of file or a real error such as a reset means the server closed.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      // Nothing more to read and no close: the connection is still open.
      if (n < 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  // -1 when the socket could not be made.
  int fd_;
  bool connected_ = false;
  // Received bytes not yet handed out by response() or head().
  std::string buffer_;
};

// The server runs in this process: its ends of its connections are among this process's
// descriptors, found by their addresses.
struct SocketEnd {
  // The descriptor, with its local and peer IPv4 addresses.
  int fd;
  sockaddr_in local;
  sockaddr_in peer;
};

std::vector<SocketEnd> connected_sockets() {
  std::vector<SocketEnd> found;
  std::error_code ignored;
  // The error_code overload makes an unreadable directory give an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    SocketEnd end{-1, {}, {}};
    try {
      // The entry names are descriptor numbers; a name stoi cannot read is skipped.
      end.fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    socklen_t length = sizeof end.local;
    // getsockname fails for anything that is not a socket, such as the directory's own descriptor.
    if (::getsockname(end.fd, reinterpret_cast<sockaddr*>(&end.local), &length) != 0) continue;
    length = sizeof end.peer;
    // getpeername fails for sockets with no peer, which keeps the listening socket out.
    if (::getpeername(end.fd, reinterpret_cast<sockaddr*>(&end.peer), &length) != 0) continue;
    // IPv4 only, like every connection these tests make.
    if (end.local.sin_family == AF_INET) found.push_back(end);
  }
  return found;
}

// The server's descriptor for its end of `client`'s connection.
std::optional<int> server_end_of(const RawConnection& client) {
  sockaddr_in mine{};
  socklen_t length = sizeof mine;
  // The client's own address is what the server's end names as its peer.
  if (::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &length) != 0) return std::nullopt;
  for (const auto& end : connected_sockets()) {
    // The client's own descriptor is excluded; the first descriptor whose peer matches is the
    // server's accepted socket.
    if (end.fd != client.fd() && end.peer.sin_port == mine.sin_port && end.peer.sin_addr.s_addr == mine.sin_addr.s_addr) {
      return end.fd;
    }
  }
  return std::nullopt;
}

// How many bytes the client has sent that the server has not read yet.
std::optional<int> unread_by_server(const RawConnection& client) {
  int in_flight = 0;
  // SIOCOUTQ on the client gives the bytes it sent that are not yet acknowledged by the other end.
  if (::ioctl(client.fd(), SIOCOUTQ, &in_flight) != 0) return std::nullopt;
  const auto server_end = server_end_of(client);
  int unread = 0;
  // SIOCINQ on the server's end gives the bytes that arrived but are not read. Nothing is returned
  // when the server no longer holds the connection.
  if (!server_end || ::ioctl(*server_end, SIOCINQ, &unread) != 0) return std::nullopt;
  // Together: every byte sent that the server has not consumed.
  return unread + in_flight;
}

// How many bytes of answers the server has written to `client`'s connection that have not reached
// the client's socket: they wait there when the client reads none of what has reached it.
std::optional<int> unsent_by_server(const RawConnection& client) {
  const auto server_end = server_end_of(client);
  int unsent = 0;
  // SIOCOUTQ on the server's end gives the bytes of answers still queued there.
  if (!server_end || ::ioctl(*server_end, SIOCOUTQ, &unsent) != 0) return std::nullopt;
  return unsent;
}

// Waits until the server listening on `port` holds no connection.
bool server_holds_no_connection(std::uint16_t port) {
  // 2000 rounds of 5 ms: about ten seconds.
  for (int i = 0; i < 2000; ++i) {
    const auto ends = connected_sockets();
    // The server's accepted sockets have the listening port as their local port; the clients' own
    // sockets have it as their peer port instead.
    if (std::none_of(ends.begin(), ends.end(), [port](const SocketEnd& e) { return ntohs(e.local.sin_port) == port; })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// True while the server still holds its end of `client`'s connection.
bool server_holds(const RawConnection& client) { return server_end_of(client).has_value(); }

// Waits (boundedly) for `done` to hold.
template <class Done>
bool eventually(Done done) {
  // About ten seconds in 5 ms steps, then one last check after the final sleep.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Waits until the server has read every byte sent on `client`.
bool server_read_all(const RawConnection& client, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // An empty optional (server end gone, or ioctl failure) is not equal to 0, so the wait goes on
    // until the deadline.
    if (unread_by_server(client) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string request_text(const std::string& method, const std::string& path, const std::string& body,
                         const std::string& extra_headers = "Host: 127.0.0.1\r\n") {
  // Content-Length is always sent, 0 for an empty body. extra_headers replaces the default Host
  // line, so callers that pass it must supply Host themselves.
  return method + " " + path + " HTTP/1.1\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

int status_of(const std::string& response) {
  // Reads the three digits after "HTTP/1.1 ". Anything else, including the empty text a failed
  // read gives, is status 0.
  return response.starts_with("HTTP/1.1 ") ? std::stoi(response.substr(9, 3)) : 0;
}

std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  // Empty when the head never ended.
  return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string error_code_of(const std::string& response) {
  // Parsed without exceptions: a body that is not JSON gives a discarded value and so an empty
  // code.
  const auto body = json::parse(body_of(response), nullptr, false);
  return body.is_object() && body["value"].is_object() ? body["value"].value("error", "") : "";
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The VmRSS line holds kB after its label, and stol skips the padding. 0 when the line is
    // missing.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

class WebDriverServerTest : public ::testing::Test {
 protected:
  // Default service options and HTTP limits.
  void SetUp() override { start({}); }

  void start(ServiceOptions options, HttpLimits limits = {}) {
    // The old server goes first, before the objects it serves are replaced and before a new one
    // binds.
    server.reset();
    // The scripted page host runs on the test's loop; the bridge posts to that loop, the service
    // works over the bridge, and the HTTP server over the service.
    host = std::make_shared<ScriptedHost>(loop);
    bridge = std::make_shared<WebViewBridge>(host, loop.poster());
    service = std::make_shared<WebDriverService>(bridge, options);
    server = std::make_unique<WebDriverHttpServer>(service, limits);
    // Port 0 lets the system choose; the bound port comes back.
    auto bound = server->start(0);
    ASSERT_TRUE(bound.has_value()) << bound.error().message;
    port = *bound;
    // Each start gets a fresh client for the new port.
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    // A command that never answers ends the call after 30 seconds.
    client->set_read_timeout(30, 0);
  }

  // Status 0 and a null body mean no answer came.
  struct Answer {
    int status = 0;
    json body;
  };

  static Answer answer_of(const httplib::Result& result) {
    if (!result) return {0, nullptr};
    // Parsed without exceptions, so a non-JSON body becomes a discarded value.
    return {result->status, json::parse(result->body, nullptr, false)};
  }
  Answer get(const std::string& path) { return answer_of(client->Get(path.c_str())); }
  Answer post(const std::string& path, const std::string& body) {
    return answer_of(client->Post(path.c_str(), body, "application/json"));
  }
  Answer post(const std::string& path, const json& body) { return post(path, body.dump()); }
  Answer del(const std::string& path) { return answer_of(client->Delete(path.c_str())); }

  std::string open_session() {
    // Asks for the browser name the service matches.
    auto created = post("/session", json{{"capabilities", {{"alwaysMatch", {{"browserName", "quorvane"}}}}}});
    // EXPECT rather than ASSERT, since this returns a value; a missing sessionId then throws from
    // get.
    EXPECT_EQ(created.status, 200) << created.body.dump();
    return created.body["value"]["sessionId"].get<std::string>();
  }

  static std::string error_of(const Answer& a) {
    // Empty unless the body holds an object under "value".
    return a.body.is_object() && a.body["value"].is_object() ? a.body["value"].value("error", "") : "";
  }

  // Declared first, so destroyed last: the server, service, bridge and host it runs work for are
  // all gone before it.
  MainLoop loop;
  std::shared_ptr<ScriptedHost> host;
  std::shared_ptr<WebViewBridge> bridge;
  std::shared_ptr<WebDriverService> service;
  std::unique_ptr<WebDriverHttpServer> server;
  std::unique_ptr<httplib::Client> client;
  std::uint16_t port = 0;
};

TEST_F(WebDriverServerTest, OneSessionAtATimeWithStatusShowingReadiness) {
  auto ready = get("/status");
  EXPECT_EQ(ready.status, 200);
  // Ready while no session exists.
  EXPECT_EQ(ready.body["value"]["ready"], true);

  const auto id = open_session();
  // Not ready while a session exists.
  EXPECT_EQ(get("/status").body["value"]["ready"], false);

  auto second = post("/session", json{{"capabilities", json::object()}});
  // A second session is refused with 500.
  EXPECT_EQ(second.status, 500);
  EXPECT_EQ(error_of(second), "session not created");

  EXPECT_EQ(get("/session/" + id + "/window").body["value"], "main");
  EXPECT_EQ(get("/session/" + id + "/window/handles").body["value"], json::array({"main"}));

  EXPECT_EQ(del("/session/" + id).status, 200);
  auto gone = get("/session/" + id + "/title");
  // A deleted session's id answers 404 invalid session id.
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(error_of(gone), "invalid session id");
  EXPECT_EQ(get("/status").body["value"]["ready"], true);
  // After the delete, a new session can open.
  open_session();
}

TEST_F(WebDriverServerTest, NegotiatesCapabilities) {
  struct Case {
    json body;
    int status;
    std::string error;
  };
  // Cases: an empty body; firstMatch where only the second entry matches; browser and platform
  // mismatches (500); a non-string value and an unknown unprefixed capability (400); a
  // vendor-prefixed one, accepted with any value; an empty firstMatch, a key both in alwaysMatch
  // and firstMatch, a negative timeout, and capabilities that are not an object (400).
  const Case cases[] = {
      {json::object(), 200, ""},
      {json{{"capabilities", {{"firstMatch", {{{"browserName", "chrome"}}, {{"browserName", "quorvane"}}}}}}}, 200, ""},
      {json{{"capabilities", {{"alwaysMatch", {{"browserName", "firefox"}}}}}}, 500, "session not created"},
      {json{{"capabilities", {{"alwaysMatch", {{"platformName", "windows"}}}}}}, 500, "session not created"},
      {json{{"capabilities", {{"alwaysMatch", {{"browserName", 5}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"speed", "fast"}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"vendor:anything", {1, 2}}}}}}}, 200, ""},
      {json{{"capabilities", {{"firstMatch", json::array()}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"browserName", "quorvane"}}}, {"firstMatch", {{{"browserName", "quorvane"}}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", {{"alwaysMatch", {{"timeouts", {{"script", -1}}}}}}}}, 400, "invalid argument"},
      {json{{"capabilities", "all"}}, 400, "invalid argument"},
  };
  for (const auto& c : cases) {
    auto created = post("/session", c.body);
    EXPECT_EQ(created.status, c.status) << c.body.dump() << " -> " << created.body.dump();
    EXPECT_EQ(error_of(created), c.error) << c.body.dump();
    if (created.status == 200) {
      const auto caps = created.body["value"]["capabilities"];
      EXPECT_EQ(caps["browserName"], "quorvane");
      // Defaults: 30 s for scripts, 300 s for page loads, no implicit wait.
      EXPECT_EQ(caps["timeouts"], (json{{"script", 30000}, {"pageLoad", 300000}, {"implicit", 0}}));
      // Deleted so the next case can create a session.
      del("/session/" + created.body["value"]["sessionId"].get<std::string>());
    }
  }
}

TEST_F(WebDriverServerTest, MalformedRequestsGetInvalidArgumentOrUnknownCommand) {
  const auto id = open_session();
  const auto base = "/session/" + id;
  struct Case {
    std::string method, path, body;
    int status;
    std::string error;
  };
  // Cases: bad JSON, wrong shapes and types, the strategy "id", timeouts that are negative,
  // fractional or unknown, text that is not a string, an unknown window, unknown paths, a known
  // path with a method it does not take (405), no alert, and 100000 nested arrays, refused as
  // invalid argument.
  const Case cases[] = {
      {"POST", base + "/url", "{not json", 400, "invalid argument"},
      {"POST", base + "/url", "[1,2]", 400, "invalid argument"},
      {"POST", base + "/url", R"({"url": 5})", 400, "invalid argument"},
      {"POST", base + "/url", R"({"url": "no scheme here"})", 400, "invalid argument"},
      {"POST", base + "/element", R"({"using": "id", "value": "x"})", 400, "invalid argument"},
      {"POST", base + "/element", R"({"using": "css selector"})", 400, "invalid argument"},
      {"POST", base + "/execute/sync", R"({"script": "return 1"})", 400, "invalid argument"},
      {"POST", base + "/execute/sync", R"({"script": 1, "args": []})", 400, "invalid argument"},
      {"POST", base + "/timeouts", R"({"implicit": -5})", 400, "invalid argument"},
      {"POST", base + "/timeouts", R"({"implicit": 1.5})", 400, "invalid argument"},
      {"POST", base + "/timeouts", R"({"later": 5})", 400, "invalid argument"},
      {"POST", base + "/element/abc/value", R"({"text": ["a"]})", 400, "invalid argument"},
      {"POST", base + "/window", R"({"handle": "other"})", 404, "no such window"},
      {"GET", base + "/no/such/thing", "", 404, "unknown command"},
      {"GET", "/", "", 404, "unknown command"},
      {"DELETE", base + "/url", "", 405, "unknown method"},
      {"GET", base + "/alert/text", "", 404, "no such alert"},
      {"POST", base + "/execute/sync", R"({"script": "", "args": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
       400, "invalid argument"},
  };
  for (const auto& c : cases) {
    // Any method other than GET or POST is sent as DELETE.
    httplib::Result result = c.method == "GET"    ? client->Get(c.path.c_str())
                             : c.method == "POST" ? client->Post(c.path.c_str(), c.body, "application/json")
                                                  : client->Delete(c.path.c_str());
    auto a = answer_of(result);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body << " -> " << a.body.dump();
    EXPECT_EQ(error_of(a), c.error) << c.method << " " << c.path << " " << c.body;
    // Every error body carries a message and a stacktrace besides the error code.
    EXPECT_TRUE(a.body["value"].contains("message"));
    EXPECT_TRUE(a.body["value"].contains("stacktrace"));
  }
  // Nothing above reached the page.
  EXPECT_TRUE(host->requests().empty());

  // Bytes that are not UTF-8 in a path reach the page as replacement characters.
  auto odd = get(base + "/element/%FF%FE/text");
  // An unknown element id still reaches the page.
  EXPECT_EQ(odd.status, 200) << odd.body.dump();
  ASSERT_EQ(host->requests().size(), 1u);
  // %FF and %FE decode to single bytes that are not UTF-8; each becomes U+FFFD.
  EXPECT_EQ(host->requests()[0]["args"]["element"], "\uFFFD\uFFFD");
  // None of the refused /timeouts posts changed the session's timeouts.
  EXPECT_EQ(get(base + "/timeouts").body["value"], (json{{"script", 30000}, {"pageLoad", 300000}, {"implicit", 0}}));
}

TEST_F(WebDriverServerTest, OversizedAndGarbageRequestsLeaveTheServerWorking) {
  const auto id = open_session();
  std::string huge(9 * 1024 * 1024, 'x');
  auto refused = client->Post(("/session/" + id + "/execute/sync").c_str(), huge, "application/json");
  // Only an answer that came is checked; the transfer may end without one.
  if (refused) {
    EXPECT_EQ(refused->status, 400);
  }

  // A raw connection that sends nonsense and then hangs up.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Bytes that form no request line; whatever the server answers is read and dropped.
  const std::string junk = "\x01\x02 NOT HTTP AT ALL\r\n\r\n";
  ASSERT_GT(::write(fd, junk.data(), junk.size()), 0);
  char buffer[512];
  (void)::read(fd, buffer, sizeof buffer);
  ::close(fd);

  // The old client's connection may have been closed along the way; a new client opens a fresh
  // one.
  client = std::make_unique<httplib::Client>("127.0.0.1", port);
  EXPECT_EQ(get("/status").status, 200);
  // The session opened before survived both.
  EXPECT_EQ(get("/session/" + id + "/title").body["value"], "Quorvane");
}

TEST_F(WebDriverServerTest, RefusesRequestsFromWebPagesAndForeignHostNames) {
  // An Origin header is refused, even for /session.
  httplib::Headers from_page{{"Origin", "http://example.test"}};
  auto with_origin = client->Post("/session", from_page, "{}", "application/json");
  ASSERT_TRUE(with_origin);
  EXPECT_EQ(with_origin->status, 400);

  // A Host naming another domain, with the right port, is refused.
  httplib::Headers rebound{{"Host", "attacker.test:" + std::to_string(port)}};
  auto foreign = client->Get("/status", rebound);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 400);

  // localhost with the port is accepted.
  httplib::Headers local{{"Host", "localhost:" + std::to_string(port)}};
  auto fine = client->Get("/status", local);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
  // The refused POST /session made no session.
  EXPECT_FALSE(service->has_session());
}

TEST_F(WebDriverServerTest, ListensOnLoopbackOnlyAndRefusesATakenPort) {
  // Any other IPv4 address of this machine must not reach the server.
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  int tried = 0;
  for (auto* i = interfaces; i != nullptr; i = i->ifa_next) {
    // Interfaces without an address, or not IPv4, are skipped.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    auto address = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    // The top byte, in host order, of every loopback address is 127; those addresses are skipped.
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(port);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A connect to any other address of this machine must fail.
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i->ifa_name;
    ::close(fd);
    ++tried;
  }
  ::freeifaddrs(interfaces);
  // The server still answers on loopback.
  EXPECT_EQ(get("/status").status, 200);

  // A second server on the same port must fail to bind.
  WebDriverHttpServer second(service);
  auto clash = second.start(port);
  EXPECT_FALSE(clash.has_value());
  // On a machine with only loopback, nothing was probed, and the log says so.
  if (tried == 0) GTEST_LOG_(INFO) << "no non-loopback address to probe";
}

TEST_F(WebDriverServerTest, ExecuteScriptPassesScriptArgumentsAndPageAnswers) {
  const auto id = open_session();
  // Unknown ops fail; "throw" replies with a page error; "engine" fails in the host before any
  // reply; anything else echoes its arguments.
  host->page = [](const json& request) -> std::optional<WdResult<std::string>> {
    if (request["op"] != "execute") return std::string(error_reply("unknown command", "unexpected"));
    const auto script = request["args"]["script"].get<std::string>();
    if (script == "throw") return std::string(error_reply("javascript error", "boom"));
    // An unexpected result stands for the host failing to run the script, unlike a reply in which
    // the page reports the error.
    if (script == "engine") return std::unexpected(WdError{"javascript error", "SyntaxError: Unexpected token"});
    return ok_reply(json{{"echo", request["args"]}});
  };
  // An element reference in the arguments must reach the page unchanged.
  const json element_ref{{"element-6066-11e4-a52e-4f735466cecf", "abc-1"}};
  auto ran = post("/session/" + id + "/execute/async",
                  json{{"script", "return arguments[0]"}, {"args", json::array({element_ref, 2})}});
  ASSERT_EQ(ran.status, 200) << ran.body.dump();
  EXPECT_EQ(ran.body["value"]["echo"]["args"], json::array({element_ref, 2}));
  // execute/async reaches the page as the same op, with async set.
  EXPECT_EQ(ran.body["value"]["echo"]["async"], true);

  auto thrown = post("/session/" + id + "/execute/sync", json{{"script", "throw"}, {"args", json::array()}});
  // A page-reported javascript error answers 500 with the page's message.
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(error_of(thrown), "javascript error");
  EXPECT_EQ(thrown.body["value"]["message"], "boom");

  auto broken = post("/session/" + id + "/execute/sync", json{{"script", "engine"}, {"args", json::array()}});
  // A failure in the host maps to the same code.
  EXPECT_EQ(error_of(broken), "javascript error");

  // Every page call ran on the loop thread, with the page script as the function body.
  EXPECT_FALSE(host->wrong_thread_seen());
  // The marker is in the function body the host was given.
  EXPECT_NE(host->last_body().find("__QUORVANE_WEBDRIVER__"), std::string::npos);
}

TEST_F(WebDriverServerTest, AScriptThatNeverAnswersEndsInScriptTimeout) {
  const auto id = open_session();
  // nullopt: the page never replies.
  host->page = [](const json&) -> std::optional<WdResult<std::string>> { return std::nullopt; };
  // The script timeout is cut to 100 ms.
  ASSERT_EQ(post("/session/" + id + "/timeouts", json{{"script", 100}}).status, 200);
  const auto started = std::chrono::steady_clock::now();
  auto hung = post("/session/" + id + "/execute/async", json{{"script", "x"}, {"args", json::array()}});
  EXPECT_EQ(hung.status, 500);
  EXPECT_EQ(error_of(hung), "script timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The session goes on working.
  EXPECT_EQ(get("/session/" + id + "/url").body["value"], "quorvane://localhost/");
}

TEST_F(WebDriverServerTest, ABlockedOrClosedMainLoopGivesErrorsNotHangs) {
  ServiceOptions quick;
  // Operations waiting on the main loop give up after 200 ms.
  quick.operation_timeout = 200ms;
  start(quick);
  const auto id = open_session();

  std::promise<void> release;
  auto released = release.get_future().share();
  // The posted task blocks the loop thread until release, so the title request cannot run.
  loop.post([released] { released.wait(); });
  auto blocked = get("/session/" + id + "/title");
  // Waiting past the operation timeout answers timeout.
  EXPECT_EQ(error_of(blocked), "timeout");
  // The blocking task ends, and the loop goes on with what was queued.
  release.set_value();

  EXPECT_EQ(get("/session/" + id + "/title").body["value"], "Quorvane");

  // A loop that refuses work answers no such window, without waiting.
  loop.refuse_work();
  auto closed = get("/session/" + id + "/title");
  EXPECT_EQ(error_of(closed), "no such window");
}

TEST_F(WebDriverServerTest, ShuttingDownReleasesWaitingRequestsAtOnce) {
  const auto id = open_session();
  // The page never replies, so the request waits.
  host->page = [](const json&) -> std::optional<WdResult<std::string>> { return std::nullopt; };
  const auto started = std::chrono::steady_clock::now();
  auto waiting = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(60, 0);
    return answer_of(other.Post(("/session/" + id + "/execute/sync").c_str(), R"({"script":"","args":[]})",
                                "application/json"));
  });
  // Let the request reach the page, then end the main loop's service.
  while (host->requests().empty()) std::this_thread::sleep_for(5ms);
  // Shutting the bridge down answers the waiting request at once.
  bridge->shut_down();
  const auto released = waiting.get();
  EXPECT_EQ(error_of(released), "no such window");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // Later commands get the same error.
  EXPECT_EQ(error_of(get("/session/" + id + "/title")), "no such window");
}

TEST_F(WebDriverServerTest, FindElementWaitsImplicitlyAndMapsPageErrors) {
  const auto id = open_session();
  std::atomic<int> tries{0};
  host->page = [&tries](const json& request) -> std::optional<WdResult<std::string>> {
    const auto& args = request["args"];
    // `++tries < 3` fails tries 1 and 2 and answers on try 3.
    if (args["value"] == "[data-testid=late]" && ++tries < 3) return error_reply("no such element", "not yet");
    if (args["value"] == "[data-testid=late]") return ok_reply(json{{"element-6066-11e4-a52e-4f735466cecf", "t-1"}});
    if (args["value"] == "((") return error_reply("invalid selector", "bad");
    if (args.value("multiple", false)) return ok_reply(json::array());
    return error_reply("no such element", "none");
  };
  auto missing = post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "#none"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_of(missing), "no such element");
  // The first lookup never touched the counter; the page's no such element came back at once as
  // 404.
  EXPECT_EQ(tries.load(), 0);

  // With a 2 s implicit wait, the service retries a lookup that fails with no such element.
  ASSERT_EQ(post("/session/" + id + "/timeouts", json{{"implicit", 2000}}).status, 200);
  auto late = post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "[data-testid=late]"}});
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body["value"]["element-6066-11e4-a52e-4f735466cecf"], "t-1");
  // Exactly three tries: retrying stops at the first success.
  EXPECT_EQ(tries.load(), 3);

  auto bad = post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "(("}});
  // Other page errors pass on without retries.
  EXPECT_EQ(error_of(bad), "invalid selector");

  auto none = post("/session/" + id + "/element/t-1/elements", json{{"using", "xpath"}, {"value", ".//li"}});
  EXPECT_EQ(none.status, 200);
  // An empty list from a multiple lookup is success, not an error.
  EXPECT_EQ(none.body["value"], json::array());
  const auto last = host->requests().back();
  // The element named in the path becomes the root of the search.
  EXPECT_EQ(last["args"]["root"], "t-1");
  EXPECT_EQ(last["args"]["using"], "xpath");

  host->page = [](const json&) -> std::optional<WdResult<std::string>> {
    return error_reply("stale element reference", "gone");
  };
  auto stale = post("/session/" + id + "/element/t-1/click", json::object());
  // stale element reference answers 404.
  EXPECT_EQ(stale.status, 404);
  EXPECT_EQ(error_of(stale), "stale element reference");
}

TEST_F(WebDriverServerTest, ElementCommandsReachThePageWithTheirArguments) {
  const auto id = open_session();
  host->page = [](const json& request) -> std::optional<WdResult<std::string>> {
    // viewRect answers a fixed box; every other op echoes its arguments.
    if (request["op"] == "viewRect") return ok_reply(json{{"x", 5}, {"y", 6}, {"width", 70}, {"height", 20}});
    return ok_reply(request["args"]);
  };
  const auto el = "/session/" + id + "/element/e-7";
  // The attribute name comes from the path.
  EXPECT_EQ(get(el + "/attribute/data-testid").body["value"], (json{{"element", "e-7"}, {"name", "data-testid"}}));
  EXPECT_EQ(get(el + "/css/text-transform").body["value"]["name"], "text-transform");
  // Text holding a private-use character passes through unchanged.
  EXPECT_EQ(post(el + "/value", json{{"text", "7 1/1\uE007"}}).body["value"]["text"], "7 1/1\uE007");

  struct Route {
    std::string method, suffix, op;
  };
  // Each element route, and the op it must reach the page as.
  const Route routes[] = {{"GET", "/text", "text"},         {"GET", "/name", "tagName"},
                          {"GET", "/rect", "rect"},         {"GET", "/enabled", "enabled"},
                          {"GET", "/displayed", "displayed"}, {"GET", "/selected", "selected"},
                          {"GET", "/property/value", "property"}, {"POST", "/click", "click"},
                          {"POST", "/clear", "clear"}};
  for (const auto& r : routes) {
    auto a = r.method == "GET" ? get(el + r.suffix) : post(el + r.suffix, json::object());
    EXPECT_EQ(a.status, 200) << r.suffix;
    EXPECT_EQ(host->requests().back()["op"], r.op) << r.suffix;
  }

  auto shot = get(el + "/screenshot");
  EXPECT_EQ(shot.body["value"], "iVBORw0K");
  ASSERT_TRUE(host->last_clip().has_value());
  // An element screenshot is clipped to the element's box, here 70 wide from viewRect.
  EXPECT_EQ(host->last_clip()->width, 70);
  EXPECT_EQ(get("/session/" + id + "/screenshot").body["value"], "iVBORw0K");
  // A whole-window screenshot passes no clip.
  EXPECT_FALSE(host->last_clip().has_value());
}

TEST_F(WebDriverServerTest, NavigationAndWindowQueries) {
  const auto id = open_session();
  const auto base = "/session/" + id;
  EXPECT_EQ(post(base + "/url", json{{"url", "quorvane://localhost/index.html"}}).status, 200);
  EXPECT_EQ(get(base + "/url").body["value"], "quorvane://localhost/index.html");
  // Under the default options, a data: URL is accepted.
  EXPECT_EQ(post(base + "/url", json{{"url", "data:text/html,<p id=a>two words</p>"}}).status, 200);
  // A newline in the URL, or a URL with no scheme, is refused.
  EXPECT_EQ(error_of(post(base + "/url", json{{"url", "data:text/html,\n"}})), "invalid argument");
  EXPECT_EQ(error_of(post(base + "/url", json{{"url", "relative/path"}})), "invalid argument");
  EXPECT_EQ(post(base + "/refresh", json::object()).status, 200);
  EXPECT_EQ(post(base + "/back", json::object()).status, 200);
  EXPECT_EQ(post(base + "/forward", json::object()).status, 200);
  EXPECT_EQ(get(base + "/title").body["value"], "Quorvane");
  // The host's fixed window box.
  EXPECT_EQ(get(base + "/window/rect").body["value"], (json{{"x", 10}, {"y", 20}, {"width", 960}, {"height", 780}}));
  // Setting the window box is not supported.
  EXPECT_EQ(error_of(post(base + "/window/rect", json{{"width", 100}})), "unsupported operation");
  // Switching to the top frame succeeds; frame index 0 does not exist.
  EXPECT_EQ(post(base + "/frame", json{{"id", nullptr}}).status, 200);
  EXPECT_EQ(error_of(post(base + "/frame", json{{"id", 0}})), "no such frame");
  EXPECT_EQ(get(base + "/cookie").body["value"], json::array());
  EXPECT_FALSE(host->wrong_thread_seen());
}

TEST_F(WebDriverServerTest, EveryNavigationWaitsForItsLoadAsLongAsThePageLoadTimeoutSays) {
  // Far longer than the client waits: a command that took it would never be answered in time.
  ServiceOptions patient;
  patient.operation_timeout = 10min;
  start(patient);
  const auto base = "/session/" + open_session();
  struct Case {
    const char* path;
    json body;
  };
  const Case cases[] = {{"/url", {{"url", "quorvane://localhost/"}}}, {"/refresh", json::object()},
                        {"/back", json::object()}, {"/forward", json::object()}};

  // From here on, loads stay pending until finished.
  host->hold_loads();
  // The host's own answer comes after the time-out it was given, and a little later still from a
  // busy main loop; it says more than the bridge's bare "no answer", so it is the one the client gets.
  host->time_out_held_loads(100ms);
  // A page-load time-out of 1 ms.
  ASSERT_EQ(post(base + "/timeouts", json{{"pageLoad", 1}}).status, 200);
  for (const auto& c : cases) {
    const auto late = post(base + c.path, c.body);
    // Each of the four navigations ends in timeout, with the host's message naming 1 ms.
    EXPECT_EQ(error_of(late), "timeout") << c.path;
    EXPECT_EQ(late.body["value"].value("message", ""), "the page did not finish loading within 1 ms") << c.path;
    // The host was handed the session's page-load time-out.
    EXPECT_EQ(host->last_load_within(), 1ms) << c.path;
  }
  // Held loads finish, so the navigations below can complete.
  host->finish_loads();

  ASSERT_EQ(post(base + "/timeouts", json{{"pageLoad", 20'000}}).status, 200);
  for (const auto& c : cases) {
    EXPECT_EQ(post(base + c.path, c.body).status, 200) << c.path;
    // With 20 000 ms set, the host is handed 20 s.
    EXPECT_EQ(host->last_load_within(), 20s) << c.path;
  }
}

TEST_F(WebDriverServerTest, SlowSendersNeitherHoldUpOtherClientsNorOutstayTheRequestDeadline) {
  HttpLimits limits;
  // Each request must be complete within 3 s; at most four are handled at once.
  limits.request_deadline = 3s;
  limits.max_handling = 4;
  start({}, limits);
  // More trickling clients than requests the server handles at once: each has sent part of a
  // request and sends one more byte now and then.
  std::vector<std::unique_ptr<RawConnection>> slow;
  // Twelve slow clients, three times the four handled at once.
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(slow.back()->connected());
    // The header value stays open, so the request never ends.
    ASSERT_TRUE(slow.back()->send("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      // One byte per connection every 100 ms; failed sends on closed connections are ignored.
      for (auto& c : slow) c->send("a");
      std::this_thread::sleep_for(100ms);
    }
  });

  // Everyone else is served meanwhile, before any of the slow requests has been cut off.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("/status").status, 200);
  const auto id = open_session();
  EXPECT_EQ(get("/session/" + id + "/title").body["value"], "Quorvane");
  // A zero wait: this only checks that none has closed yet.
  for (auto& c : slow) EXPECT_FALSE(c->closed_by_server(0ms)) << "a slow client was cut off before the others were served";

  // However steadily they send, the deadline ends each slow request with a time-out and closes it.
  for (auto& c : slow) {
    // 10 s leaves room past the 3 s deadline.
    const auto answer = c->response(10s);
    EXPECT_EQ(status_of(answer), 500) << answer;
    EXPECT_EQ(json::parse(body_of(answer), nullptr, false)["value"]["error"], "timeout");
    EXPECT_TRUE(c->closed_by_server(5s));
  }
  // The trickle stops only after every slow client was answered.
  trickling = false;
  trickle.join();
  EXPECT_EQ(get("/status").status, 200);
}

TEST_F(WebDriverServerTest, MoreConnectionsThanTheServerKeepsDoNotLockOthersOut) {
  HttpLimits limits;
  // At most eight connections are kept.
  limits.max_connections = 8;
  start({}, limits);
  // Silent and half-sent connections, far more than the server keeps.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    // Even ones send part of a request line; odd ones send nothing.
    if (i % 2 == 0) idle.back()->send("GET /sta");
  }
  for (int i = 0; i < 3; ++i) {
    // A fresh client each time, so each status request is a new connection at the cap.
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(30, 0);
    EXPECT_EQ(get("/status").status, 200);
  }
  // The oldest waiting connections made room; the server kept no more than its share.
  int open = 0;
  // Each gets 200 ms; connections the server has not closed are counted.
  for (auto& c : idle) open += c->closed_by_server(200ms) ? 0 : 1;
  EXPECT_LE(open, 8);
}

TEST_F(WebDriverServerTest, BodiesAreBudgetedByTheBytesThatComeAndSmallOnesAlwaysGetThrough) {
  // Announcing bodies as large as the whole budget and sending nothing blocks no one.
  std::vector<std::unique_ptr<RawConnection>> announcers;
  for (int i = 0; i < 4; ++i) {
    announcers.push_back(std::make_unique<RawConnection>(port));
    // Announces 8 MiB and sends nothing of the body.
    ASSERT_TRUE(announcers.back()->send("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8388608\r\n\r\n"));
    // The head must have been read, so the server knows the announced length.
    ASSERT_TRUE(server_read_all(*announcers.back()));
  }
  const auto id = open_session();
  // A body over 1 MiB still goes through while the four announced bodies wait.
  auto large = post("/session/" + id + "/url", json{{"url", "quorvane://localhost/" + std::string(1 << 20, 'a')}});
  EXPECT_EQ(large.status, 200) << large.body.dump().substr(0, 200);
  // The announcers are not cut off either.
  for (auto& a : announcers) EXPECT_FALSE(a->closed_by_server(0ms));
  announcers.clear();

  // Bytes that have come do count: a second large body is refused while the first one holds the
  // budget, yet an ordinary command still goes through.
  HttpLimits limits;
  // A body budget of 1 MiB.
  limits.max_buffered_body_bytes = 1 << 20;
  start({}, limits);
  const auto session = open_session();
  const auto head = [](std::size_t length) {
    return "POST /session/nowhere/url HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  // With A as the bytes always admitted, the first body is 1 MiB + 3A/4 long, and 1 MiB + A/2 of
  // it is sent now: A/2 more than the budget.
  const std::size_t first_length = (1 << 20) + limits.body_bytes_always_admitted * 3 / 4;
  const std::size_t first_part = (1 << 20) + limits.body_bytes_always_admitted / 2;
  RawConnection first(port);
  ASSERT_TRUE(first.send(head(first_length) + std::string(first_part, 'x')));
  // Those bytes have all reached the server, so they count.
  ASSERT_TRUE(server_read_all(first));
  RawConnection second(port);
  // A second body announced at 2 MiB, with 256 KiB sent; the send's result is ignored.
  second.send(head(2 << 20) + std::string(256 * 1024, 'y'));
  const auto refused = second.response();
  EXPECT_EQ(status_of(refused), 500) << refused;
  // Refused with 500 and this message.
  EXPECT_NE(refused.find("too many large requests"), std::string::npos) << refused;

  // A command without a body passes.
  EXPECT_EQ(get("/session/" + session + "/window").body["value"], "main");
  // A 20 000-byte body also passes while the budget is spent.
  auto ordinary = post("/session/" + session + "/url", json{{"url", "quorvane://localhost/" + std::string(20000, 'a')}});
  EXPECT_EQ(ordinary.status, 200) << ordinary.body.dump().substr(0, 200);

  // The first body ends and is answered as any other.
  ASSERT_TRUE(first.send(std::string(first_length - first_part, 'x')));
  const auto answered = first.response();
  EXPECT_NE(status_of(answered), 500) << answered;
  EXPECT_NE(status_of(answered), 0) << answered;
  // Once the first body is done, a 300 000-byte body goes through.
  EXPECT_EQ(post("/session/" + session + "/url", json{{"url", "quorvane://localhost/" + std::string(300000, 'a')}}).status,
            200);
}

TEST_F(WebDriverServerTest, ReadsNoFurtherPastABodyThanTheNextHeadMayBeLong) {
  HttpLimits limits;
  // Heads capped at 1024 bytes.
  limits.request.max_header_bytes = 1024;
  start({}, limits);
  const auto id = open_session();
  // A 1 s script timeout, and a page that never replies, keep the request in handling for that
  // second.
  ASSERT_EQ(post("/session/" + id + "/timeouts", json{{"script", 1000}}).status, 200);
  host->page = [](const json&) -> std::optional<WdResult<std::string>> { return std::nullopt; };

  // A body eight times the head's cap arrives but for its last byte; that byte then comes with a
  // next request that never ends.
  const std::string body = json{{"script", "return 1;" + std::string(8192, ' ')}, {"args", json::array()}}.dump();
  const std::string wire = request_text("POST", "/session/" + id + "/execute/sync", body);
  const std::string next = "GET /status HTTP/1.1\r\nX-Long: " + std::string(16 * 1024, 'n');
  RawConnection raw(port);
  // All but the last byte, which the server must have taken before the rest comes.
  ASSERT_TRUE(raw.send(wire.substr(0, wire.size() - 1)));
  ASSERT_TRUE(server_read_all(raw));
  // The last body byte arrives in one write with the start of a request whose head runs past 16
  // KiB and never ends.
  ASSERT_TRUE(raw.send(wire.substr(wire.size() - 1) + next));
  // While the request is handled the server reads nothing; what it took of the next request by
  // then is all it took past the body.
  for (int i = 0; i < 1000 && host->requests().empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(host->requests().size(), 1u);
  const auto unread = unread_by_server(raw);
  ASSERT_TRUE(unread.has_value());
  // At most cap + 1 bytes of the next request may have been read: with the 1024-byte cap, at least
  // next.size() − 1025 bytes stay unread.
  EXPECT_GE(*unread, static_cast<int>(next.size() - (limits.request.max_header_bytes + 1)));

  // The first answer: the script timed out.
  EXPECT_EQ(json::parse(body_of(raw.response()), nullptr, false)["value"]["error"], "script timeout");
  // The second: its head is past the cap.
  EXPECT_EQ(status_of(raw.response()), 400);
  EXPECT_TRUE(raw.closed_by_server(5s));
}

TEST_F(WebDriverServerTest, ConnectionsBeyondTheCapAreAnsweredNotReset) {
  HttpLimits limits;
  // At most two connections are kept.
  limits.max_connections = 2;
  start({}, limits);
  const auto id = open_session();
  // Both connections the server keeps are busy with requests it cannot cut short: scripts that
  // wait for a navigation to end.
  host->start_navigation();
  ASSERT_TRUE(server_holds_no_connection(port));  // the session's own connection has gone
  const auto script = request_text("POST", "/session/" + id + "/execute/sync", R"({"script":"","args":[]})");
  std::vector<std::unique_ptr<RawConnection>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(busy.back()->send(script));
    // Both requests are taken by the server before the others come.
    ASSERT_TRUE(server_read_all(*busy.back()));
  }

  // Clients turned away have sent their whole request, head first, body a moment later; each
  // reads the refusal rather than a reset.
  std::vector<std::unique_ptr<RawConnection>> turned_away;
  // A 64 KiB body.
  const auto wire = request_text("POST", "/session/" + id + "/url", json{{"url", std::string(64 * 1024, 'u')}}.dump());
  const auto head_end = wire.find("\r\n\r\n") + 4;
  for (int i = 0; i < 8; ++i) {
    turned_away.push_back(std::make_unique<RawConnection>(port));
    auto& c = *turned_away.back();
    ASSERT_TRUE(c.connected());
    // The head, then the body 20 ms later. The body's send must not fail, which a reset would make
    // it do.
    EXPECT_TRUE(c.send(wire.substr(0, head_end))) << i;
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(c.send(wire.substr(head_end))) << i << ": " << std::strerror(errno);
    const auto answer = c.response(5s);
    // 503 with "too many connections".
    EXPECT_EQ(status_of(answer), 503) << i << ": " << answer;
    EXPECT_NE(answer.find("too many connections"), std::string::npos) << answer;
    EXPECT_TRUE(c.closed_by_server(5s));
  }
  // Ending the navigation lets both held scripts answer 200.
  host->finish_navigation();
  for (auto& c : busy) EXPECT_EQ(status_of(c->response()), 200);
  busy.clear();
  EXPECT_EQ(get("/status").status, 200);
}

TEST_F(WebDriverServerTest, HeaderFloodsAreRefusedEarlyWithBoundedMemory) {
  // Several clients send header lines without end at the same time.
  const long before = resident_kib();
  std::vector<std::future<std::pair<std::string, std::size_t>>> floods;
  for (int i = 0; i < 8; ++i) {
    floods.push_back(std::async(std::launch::async, [this] {
      RawConnection c(port);
      ::fcntl(c.fd(), F_SETFL, O_NONBLOCK);
      const std::string line = "X-Flood: " + std::string(200, 'f') + "\r\n";
      std::string wire = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      std::string answer;
      std::size_t sent = 0;
      // 64 MiB, far more than the server should take.
      const std::size_t attempt = 64u * 1024 * 1024;
      while (sent < attempt) {
        // The socket is non-blocking, so poll picks between reading the answer and sending more.
        pollfd p{c.fd(), POLLIN | POLLOUT, 0};
        // Five seconds without any event ends the attempt.
        if (::poll(&p, 1, 5000) <= 0) break;
        if (p.revents & POLLIN) {
          char chunk[4096];
          const auto n = ::recv(c.fd(), chunk, sizeof chunk, 0);
          // End of file or an error while reading stops the loop.
          if (n <= 0) break;
          answer.append(chunk, static_cast<std::size_t>(n));
        }
        // An error or a hang-up from the server stops the loop.
        if (p.revents & (POLLERR | POLLHUP)) break;
        // When writable, the pending text is topped up to at least 64 KiB of header lines, and as
        // much of it is sent as the socket takes.
        if (p.revents & POLLOUT) {
          while (wire.size() < 64 * 1024) wire += line;
          const auto n = ::send(c.fd(), wire.data(), wire.size(), MSG_NOSIGNAL);
          // Any error but a full buffer ends the loop, such as a reset after the server closed.
          if (n < 0 && errno != EAGAIN) break;
          if (n > 0) {
            sent += static_cast<std::size_t>(n);
            wire.erase(0, static_cast<std::size_t>(n));
          }
        }
      }
      return std::make_pair(answer, sent);
    }));
  }
  for (auto& f : floods) {
    const auto [answer, sent] = f.get();
    // Each flood is refused with 400 invalid argument.
    EXPECT_EQ(status_of(answer), 400) << answer.substr(0, 200);
    EXPECT_EQ(json::parse(body_of(answer), nullptr, false)["value"]["error"], "invalid argument");
    // Refused after 64 KiB of head; what else got through went into socket buffers and was
    // dropped unread.
    EXPECT_LT(sent, 16u * 1024 * 1024);
  }
  // The process grew by less than 64 MiB while the eight floods ran.
  EXPECT_LT(resident_kib() - before, 64 * 1024) << "the process grew while refusing header floods";

  // Too many short header lines are refused the same way.
  RawConnection many(port);
  std::string head = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // Two hundred header lines of a few bytes each: a small head, yet too many lines.
  for (int i = 0; i < 200; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
  ASSERT_TRUE(many.send(head + "\r\n"));
  EXPECT_EQ(status_of(many.response()), 400);
  EXPECT_EQ(get("/status").status, 200);
}

TEST_F(WebDriverServerTest, RawRequestsAreAnsweredOrRefusedAsHttpSays) {
  struct Case {
    std::string wire;
    int status;
    bool kept;  // the server keeps the connection after answering
  };
  // Cases: repeated or conflicting Host, missing Host, and HTTP/1.0 without Host (400, closed); a
  // Host with the port (served, kept); an unknown version (500, closed); a Content-Length too
  // large (400); one chunked body (served, kept); chunked named twice, and a chunk extension
  // holding a bare CR (400); an encoded NUL in the path (400).
  const Case cases[] = {
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400, false},
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.test\r\n\r\n", 400, false},
      {"GET /status HTTP/1.1\r\n\r\n", 400, false},
      {"GET /status HTTP/1.0\r\n\r\n", 400, false},
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n", 200, true},
      {"GET /status HTTP/3.0\r\nHost: 127.0.0.1\r\n\r\n", 500, false},
      {"POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999\r\n\r\n", 400, false},
      {"POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 200,
       true},
      {"POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
       "2\r\n{}\r\n0\r\n\r\n",
       400, false},
      {"POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2;x\ry\r\n{}\r\n0\r\n\r\n", 400,
       false},
      {"GET /session/%00/title HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, false},
  };
  for (const auto& c : cases) {
    RawConnection raw(port);
    ASSERT_TRUE(raw.send(c.wire));
    const auto answer = raw.response();
    EXPECT_EQ(status_of(answer), c.status) << c.wire << " -> " << answer;
    const auto body = json::parse(body_of(answer), nullptr, false);
    // Every answer, refusals included, has a JSON body with "value".
    EXPECT_TRUE(body.is_object() && body.contains("value")) << answer;
    // A request the server could not read in step closes its connection, as HTTP/1.0 does.
    if (!c.kept) {
      EXPECT_TRUE(raw.closed_by_server(5s)) << c.wire;
    } else {
      EXPECT_FALSE(raw.closed_by_server(0ms)) << c.wire;
    }
    // The chunked POST opened a session; deleting it lets later cases open theirs.
    if (c.status == 200 && c.wire.starts_with("POST /session")) del("/session/" + body["value"]["sessionId"].get<std::string>());
  }

  // Pipelined requests are answered in order on one connection; a client that asks first is told
  // to go on before it sends its body.
  RawConnection raw(port);
  // Two requests in one send.
  ASSERT_TRUE(raw.send(request_text("GET", "/status", "") + request_text("GET", "/nowhere", "")));
  EXPECT_EQ(status_of(raw.response()), 200);
  EXPECT_EQ(status_of(raw.response()), 404);
  // The head asks for 100-continue, and the body is held back.
  ASSERT_TRUE(raw.send("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  // The interim answer has no Content-Length, so response() takes it as a whole answer with an
  // empty body.
  const auto go_on = raw.response();
  EXPECT_TRUE(go_on.starts_with("HTTP/1.1 100 Continue\r\n")) << go_on;
  ASSERT_TRUE(raw.send("{}"));
  const auto created = raw.response();
  // Once the body comes, the session is created.
  EXPECT_EQ(status_of(created), 200) << created;
}

TEST_F(WebDriverServerTest, PageValuesKeepThePagesKeyOrder) {
  const auto id = open_session();
  // Keys in an order no sorted map would give, nested, and a property value.
  const std::string value = R"({"subjects":[{"row":2,"name":"Ann"}],"outfits":{"z":1,"a":2},"poses":null})";
  host->page = [&value](const json&) -> std::optional<WdResult<std::string>> { return ok_reply_text(value); };
  // The answer is compared byte for byte, so the value must pass through as the page wrote it;
  // re-serialising it through nlohmann::json's default object would sort the keys.
  const std::string expected = R"({"value":)" + value + "}";
  auto sync = client->Post(("/session/" + id + "/execute/sync").c_str(), R"({"script":"","args":[]})", "application/json");
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->body, expected);
  auto async = client->Post(("/session/" + id + "/execute/async").c_str(), R"({"script":"","args":[]})", "application/json");
  ASSERT_TRUE(async);
  EXPECT_EQ(async->body, expected);
  auto property = client->Get(("/session/" + id + "/element/e-1/property/dataset").c_str());
  ASSERT_TRUE(property);
  EXPECT_EQ(property->body, expected);

  // A string with a lone UTF-16 surrogate is written by the page as an escape that no UTF-8 text
  // can hold; the client gets it as U+FFFD, in values, keys and error messages alike.
  struct Surrogate {
    std::string reply;
    std::string expected;
  };
  // Cases: a lone high surrogate inside a string, a lone low one, a lone one in a key, a whole
  // pair (kept), an escaped backslash before text that only looks like an escape (kept), and a
  // high surrogate before a whole pair, where only the first is replaced.
  const Surrogate surrogates[] = {
      {R"({"ok":true,"value":"a\ud800b"})", R"({"value":"a\ufffdb"})"},
      {R"({"ok":true,"value":"\udc00"})", R"({"value":"\ufffd"})"},
      {R"({"ok":true,"value":{"k\udbff":["\ud83d\ude00","\ud83d","\\ud800"]}})",
       R"({"value":{"k\ufffd":["\ud83d\ude00","\ufffd","\\ud800"]}})"},
      {R"({"ok":true,"value":"\ud800\ud800\udc00"})", R"({"value":"\ufffd\ud800\udc00"})"},
  };
  for (const auto& [reply, expected] : surrogates) {
    // Each reply text is the page's raw answer.
    host->page = [&reply](const json&) -> std::optional<WdResult<std::string>> { return std::string(reply); };
    auto answer = client->Post(("/session/" + id + "/execute/sync").c_str(), R"({"script":"","args":[]})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << reply;
    EXPECT_EQ(answer->body, expected) << reply;
  }
  host->page = [](const json&) -> std::optional<WdResult<std::string>> {
    return std::string(R"({"ok":false,"error":"javascript error","message":"bad \ud800"})");
  };
  auto thrown = post("/session/" + id + "/execute/sync", json{{"script", ""}, {"args", json::array()}});
  EXPECT_EQ(error_of(thrown), "javascript error");
  // The message carries U+FFFD as its UTF-8 bytes.
  EXPECT_EQ(thrown.body["value"]["message"], "bad \xEF\xBF\xBD");

  // A reply that claims success but carries no JSON is an error, not a broken answer.
  host->page = [](const json&) -> std::optional<WdResult<std::string>> { return ok_reply_text("{oops"); };
  auto broken = post("/session/" + id + "/execute/sync", json{{"script", ""}, {"args", json::array()}});
  // A success reply whose value is not JSON gives javascript error.
  EXPECT_EQ(error_of(broken), "javascript error");
}

TEST_F(WebDriverServerTest, ANewSessionWaitsForThePagesFirstLoad) {
  // The page's first load stays pending.
  host->hold_first_load();
  auto created = std::async(std::launch::async, [this] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(30, 0);
    return answer_of(other.Post("/session", "{}", "application/json"));
  });
  // Half a second on, the session request is still waiting.
  EXPECT_EQ(created.wait_for(500ms), std::future_status::timeout) << "the session was created on a page still loading";
  EXPECT_EQ(get("/status").status, 200);  // the server is not stuck meanwhile
  // Finishing the load lets the session be created.
  host->finish_first_load();
  const auto answer = created.get();
  EXPECT_EQ(answer.status, 200) << answer.body.dump();

  // A page that does not load within the session's page-load time-out gives no session.
  del("/session/" + answer.body["value"]["sessionId"].get<std::string>());
  host->hold_first_load();
  // A page-load time-out of 200 ms while the load is held.
  auto late = post("/session", json{{"capabilities", {{"alwaysMatch", {{"timeouts", {{"pageLoad", 200}}}}}}}});
  EXPECT_EQ(late.status, 500);
  EXPECT_EQ(error_of(late), "session not created");
  // Nothing is left of the failed session.
  EXPECT_FALSE(service->has_session());
  host->finish_first_load();
}

TEST_F(WebDriverServerTest, DocumentCommandsWaitForAPendingNavigation) {
  const auto id = open_session();
  // The page answers with the op name.
  host->page = [](const json& request) -> std::optional<WdResult<std::string>> { return ok_reply(request["op"]); };
  host->start_navigation();
  const auto requests_before = host->requests().size();
  auto ran = std::async(std::launch::async, [this, id] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(30, 0);
    return answer_of(other.Post(("/session/" + id + "/execute/sync").c_str(), R"({"script":"","args":[]})",
                                "application/json"));
  });
  EXPECT_EQ(ran.wait_for(500ms), std::future_status::timeout) << "the script ran while the page was loading";
  // The script did not reach the page while the navigation was pending.
  EXPECT_EQ(host->requests().size(), requests_before);
  host->finish_navigation();
  // It runs once the navigation ends.
  EXPECT_EQ(ran.get().body["value"], "execute");

  // Commands that do not read the document do not wait; those that do end at the page-load
  // time-out; the "none" strategy never waits.
  host->start_navigation();
  // window answers without waiting.
  EXPECT_EQ(get("/session/" + id + "/window").body["value"], "main");
  // A 200 ms page-load time-out.
  ASSERT_EQ(post("/session/" + id + "/timeouts", json{{"pageLoad", 200}}).status, 200);
  // Title, source, url and element text each end in timeout after the page-load time-out.
  for (const auto& path : {"/title", "/source", "/url", "/element/e-1/text"}) {
    EXPECT_EQ(error_of(get("/session/" + id + path)), "timeout") << path;
  }
  // Finding an element waits as well.
  EXPECT_EQ(error_of(post("/session/" + id + "/element", json{{"using", "css selector"}, {"value", "p"}})), "timeout");
  host->finish_navigation();
  del("/session/" + id);
  // A session with the "none" page-load strategy.
  const auto eager = post("/session", json{{"capabilities", {{"alwaysMatch", {{"pageLoadStrategy", "none"}}}}}});
  host->start_navigation();
  // Its title is answered during a pending navigation.
  EXPECT_EQ(get("/session/" + eager.body["value"]["sessionId"].get<std::string>() + "/title").body["value"], "Quorvane");
  host->finish_navigation();
}

TEST_F(WebDriverServerTest, NavigateToLoadsOnlyTheApplicationsOrigin) {
  ServiceOptions options;
  // Only this origin may be loaded.
  options.page_origin = "quorvane://localhost";
  start(options);
  const auto id = open_session();
  struct Case {
    std::string url;
    bool allowed;
  };
  // Cases: the origin with a path, query and fragment, in upper case, or with no path (allowed);
  // other schemes; a host that only starts with localhost; a port; userinfo, with or without a
  // backslash; a percent-encoded host; and the scheme with no slashes or with three (refused).
  const Case cases[] = {
      {"quorvane://localhost/", true},
      {"quorvane://localhost/index.html?x=1#top", true},
      {"QUORVANE://LOCALHOST/index.html", true},
      {"quorvane://localhost", true},
      {"https://example.test/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>x</p>", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"quorvane://localhost.evil.test/", false},
      {"quorvane://localhost:8080/", false},
      {"quorvane://localhost@evil.test/", false},
      {"quorvane://evil.test\\@localhost/", false},
      {"quorvane://localhost\\@evil.test/", false},
      {"quorvane://local%68ost/", false},
      {"quorvane:localhost/", false},
      {"quorvane:///localhost/", false},
  };
  for (const auto& c : cases) {
    const auto before = get("/session/" + id + "/url").body["value"];
    auto answer = post("/session/" + id + "/url", json{{"url", c.url}});
    if (c.allowed) {
      EXPECT_EQ(answer.status, 200) << c.url << " " << answer.body.dump();
      // The view then reports the URL exactly as given.
      EXPECT_EQ(get("/session/" + id + "/url").body["value"], c.url);
    } else {
      EXPECT_EQ(error_of(answer), "invalid argument") << c.url;
      // The refusal names the allowed origin.
      EXPECT_NE(answer.body["value"]["message"].get<std::string>().find("quorvane://localhost"), std::string::npos);
      EXPECT_EQ(get("/session/" + id + "/url").body["value"], before) << "the view moved for " << c.url;
    }
  }
}

TEST_F(WebDriverServerTest, PipelinedRequestsFromOneWriteAreAnsweredInOrderOnASmallStack) {
  // Far too small a stack to nest the handling of one request inside the answer to another
  // thousands of times.
  HttpLimits limits;
  // A 256 KiB stack for the server's loop.
  limits.loop_stack_bytes = 256 * 1024;
  start({}, limits);
  // Thousands of requests answered at once (their Host is refused), a few among them reaching the
  // service; one write carries them all.
  constexpr int kRequests = 4000;
  // Refused at once for its Host "x".
  const std::string refused = "GET / HTTP/1.1\r\nHost:x\r\n\r\n";
  const std::string served = "GET /status HTTP/1.1\r\nHost:127.0.0.1\r\n\r\n";
  // Three of the 4000 requests reach the service.
  const auto reaches_service = [](int i) { return i == 1500 || i == 3000 || i == kRequests - 1; };
  std::string wire;
  for (int i = 0; i < kRequests; ++i) wire += reaches_service(i) ? served : refused;
  RawConnection raw(port);
  ASSERT_TRUE(raw.connected());
  // The answers are read while the requests go out: neither side's buffers hold them all.
  std::thread sender([&] { raw.send(wire); });
  int answered = 0;
  for (; answered < kRequests; ++answered) {
    const auto answer = raw.response();
    // Answers must come in order: 200 at the three served positions, 400 everywhere else.
    if (status_of(answer) != (reaches_service(answered) ? 200 : 400)) {
      // On a wrong answer the socket is shut down, which ends the sender thread's blocked send,
      // and the loop stops.
      ADD_FAILURE() << "answer " << answered << ": " << answer.substr(0, 300);
      ::shutdown(raw.fd(), SHUT_RDWR);
      break;
    }
  }
  sender.join();
  // All 4000 answered.
  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(get("/status").status, 200);
}

TEST_F(WebDriverServerTest, OthersAreServedWhileAConnectionFloodsPipelinedRequests) {
  const auto id = open_session();
  // One connection sends requests refused at once as fast as the server takes them, and reads
  // their answers, for as long as the test runs.
  RawConnection flood(port);
  ASSERT_TRUE(flood.connected());
  std::atomic<bool> flooding{true};
  std::atomic<long> answers{0};
  std::atomic<long> wrong{0};
  std::thread sender([&] {
    std::string batch;
    // 2000 requests, each refused for its Host.
    for (int i = 0; i < 2000; ++i) batch += "GET / HTTP/1.1\r\nHost:x\r\n\r\n";
    // Sends until told to stop or until a send fails.
    while (flooding && flood.send(batch)) {
    }
    // What the sockets still hold of the flood would take a while to answer; nobody waits for it.
    ::shutdown(flood.fd(), SHUT_RDWR);
  });
  std::thread reader([&] {
    // Reads until response() gives empty: the socket was shut down, or 20 s passed in silence.
    for (auto answer = flood.response(); !answer.empty(); answer = flood.response()) {
      ++answers;
      if (status_of(answer) != 400) ++wrong;
    }
  });
  // Wait until the flood is well under way.
  ASSERT_TRUE(eventually([&] { return answers > 1000; }));

  // A client that sends one command at a time is answered between the flood's requests.
  const long before = answers;
  for (int i = 0; i < 20; ++i) {
    const auto title = get("/session/" + id + "/title");
    EXPECT_EQ(title.status, 200) << i;
    EXPECT_EQ(title.body["value"], "Quorvane") << i;
  }
  // The flood kept being answered while the commands were.
  EXPECT_GT(answers.load(), before) << "the flood was not answered meanwhile";
  flooding = false;
  // The sender's shutdown also ends the reader.
  sender.join();
  reader.join();
  // Every flood answer was 400.
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WebDriverServerTest, EveryErrorAnswerCarriesTheStatusOfItsErrorCode) {
  // A fresh connection per request, read to one answer.
  const auto one_request = [this](const std::string& wire) {
    RawConnection raw(port);
    raw.send(wire);
    return raw.response();
  };
  const std::string script = R"({"script":"","args":[]})";
  // A request held by the service until the test lets it go: a script waits for a navigation.
  const auto hold_a_handler = [&](RawConnection& held, const std::string& session) {
    host->start_navigation();
    EXPECT_TRUE(held.send(request_text("POST", "/session/" + session + "/execute/sync", script)));
    // The server must have read the request.
    EXPECT_TRUE(server_read_all(held));
  };
  const auto let_go = [&](RawConnection& held) {
    host->finish_navigation();
    // The held script then answers 200.
    EXPECT_EQ(status_of(held.response()), 200);
  };
  struct Case {
    std::string what;
    std::function<std::string()> provoke;  // gives the answer as it came
    std::string error;
  };
  // Cases with the error code each answer must carry. The first cases run on the default server;
  // each later case restarts it with its one limit.
  const Case cases[] = {
      {"malformed request line", [&] { return one_request("NOT HTTP\r\n\r\n"); }, "invalid argument"},
      {"missing Host", [&] { return one_request("GET /status HTTP/1.1\r\n\r\n"); }, "invalid argument"},
      {"head past its cap",
       [&] { return one_request("GET /status HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'x') + "\r\n\r\n"); },
       "invalid argument"},
      {"body past its cap",
       [&] { return one_request("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999\r\n\r\n"); },
       "invalid argument"},
      {"unknown expectation",
       [&] { return one_request("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: gifts\r\nContent-Length: 2\r\n\r\n{}"); },
       "invalid argument"},
      {"unknown HTTP version", [&] { return one_request("GET /status HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n"); }, "unknown error"},
      {"unknown transfer coding",
       [&] { return one_request("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n"); },
       "unknown error"},
      {"foreign Host", [&] { return one_request("GET /status HTTP/1.1\r\nHost: attacker.test\r\n\r\n"); }, "invalid argument"},
      {"Origin",
       [&] { return one_request("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://example.test\r\n\r\n"); },
       "invalid argument"},
      {"foreign absolute target",
       [&] { return one_request("GET http://evil.example/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }, "invalid argument"},
      {"unknown command", [&] { return one_request(request_text("GET", "/nowhere", "")); }, "unknown command"},
      {"request deadline",
       [&] {
         HttpLimits limits;
         limits.request_deadline = 200ms;
         start({}, limits);
         // A head that stops in the middle of Host, so only the deadline can end it.
         return one_request("GET /status HTTP/1.1\r\nHost: 127");
       },
       "timeout"},
      {"body budget",
       [&] {
         HttpLimits limits;
         limits.max_buffered_body_bytes = 256 * 1024;
         start({}, limits);
         // Half a megabyte of a 1 MiB body, against a 256 KiB budget.
         return one_request("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n" +
                            std::string(512 * 1024, 'x'));
       },
       "unknown error"},
      {"connection cap",
       [&] {
         HttpLimits limits;
         limits.max_connections = 1;
         start({}, limits);
         const auto session = open_session();
         RawConnection held(port);  // takes the place of the idle connection that opened the session
         hold_a_handler(held, session);
         auto answer = one_request(request_text("GET", "/status", ""));
         let_go(held);
         return answer;
       },
       "unknown error"},
      {"busy handlers",
       [&] {
         HttpLimits limits;
         limits.max_handling = 1;
         // One handler, and a request waits up to 200 ms for it.
         limits.handler_wait = 200ms;
         start({}, limits);
         const auto session = open_session();
         RawConnection held(port);
         hold_a_handler(held, session);
         auto answer = one_request(request_text("GET", "/status", ""));
         let_go(held);
         return answer;
       },
       "unknown error"},
  };
  for (const auto& c : cases) {
    const auto answer = c.provoke();
    const auto error = error_code_of(answer);
    EXPECT_EQ(error, c.error) << c.what << ": " << answer.substr(0, 300);
    // A client turned away at the cap ran no command: it is told, as HTTP says, that the server is
    // there but has no room for now.
    const int status = c.what == "connection cap" ? 503 : http_status_for(error);
    // http_status_for gives the status each code must carry.
    EXPECT_EQ(status_of(answer), status) << c.what << ": " << answer.substr(0, 300);
  }
}

TEST_F(WebDriverServerTest, DrainsTakeNoServingPlaceAndTheOldestEndFirst) {
  HttpLimits limits;
  limits.max_connections = 2;
  // Up to three connections may drain at once.
  limits.max_draining = 3;
  limits.drain_time = 60s;  // longer than the test: only the drains' cap ends one
  start({}, limits);
  // Clients whose requests end their connections read the answer and keep their sockets open.
  std::vector<std::unique_ptr<RawConnection>> closing;
  for (int i = 0; i < 8; ++i) {
    closing.push_back(std::make_unique<RawConnection>(port));
    auto& c = *closing.back();
    // Even ones send garbage, answered 400; odd ones ask to close after a 200. Both kinds end
    // their connections.
    ASSERT_TRUE(c.send(i % 2 == 0 ? std::string("NOT HTTP\r\n\r\n")
                                  : request_text("GET", "/status", "", "Host: 127.0.0.1\r\nConnection: close\r\n")));
    const auto answer = c.response();
    EXPECT_EQ(status_of(answer), i % 2 == 0 ? 400 : 200) << i << ": " << answer;
  }
  // The drains past their cap were ended, oldest first.
  EXPECT_TRUE(eventually([&] {
    return std::none_of(closing.begin(), closing.begin() + 5, [](const auto& c) { return server_holds(*c); });
  }));
  // The last three are still held.
  for (std::size_t i = 5; i < closing.size(); ++i) EXPECT_TRUE(server_holds(*closing[i])) << i;

  // Both serving places are free for clients that keep their connections.
  RawConnection first(port);
  RawConnection second(port);
  // Two new connections are served and kept at a cap of two, so the drains held no serving place.
  for (auto* c : {&first, &second}) {
    ASSERT_TRUE(c->send(request_text("GET", "/status", "")));
    const auto answer = c->response();
    EXPECT_EQ(status_of(answer), 200) << answer;
  }
  EXPECT_TRUE(server_holds(first));
  EXPECT_TRUE(server_holds(second));
}

TEST_F(WebDriverServerTest, APromptKeepAliveClientKeepsItsPlaceWhilePartialHeadsChurn) {
  // A client writes each command whole, or (as some client libraries send a POST) its head in one
  // write and its body in the next.
  struct Writes {
    std::string what;
    std::function<std::string(const std::string& session)> command;
    bool head_then_body;
  };
  // Two patterns: a whole GET, and a POST whose head and body come in separate writes.
  const Writes writes[] = {
      {"whole", [](const std::string&) { return request_text("GET", "/status", ""); }, false},
      {"head then body",
       [](const std::string& session) {
         return request_text("POST", "/session/" + session + "/timeouts", R"({"script":30000})");
       },
       true},
  };
  for (const auto& w : writes) {
    HttpLimits limits;
    limits.max_connections = 4;
    // A fresh server with a cap of four for each pattern.
    start({}, limits);
    const auto wire = w.command(open_session());
    // The churn comes before a whole command, and between a head and its body.
    const auto first_part = w.head_then_body ? wire.find("\r\n\r\n") + 4 : 0;
    RawConnection prompt(port);
    // The first command is written whole and answered before the churn starts.
    ASSERT_TRUE(prompt.send(wire));
    ASSERT_EQ(status_of(prompt.response()), 200) << w.what;

    // Between the prompt client's writes, more connections arrive than the server keeps: most
    // send half a head, some send nothing.
    std::vector<std::unique_ptr<RawConnection>> churn;
    for (int round = 0; round < 10; ++round) {
      if (first_part > 0) {
        ASSERT_TRUE(prompt.send(wire.substr(0, first_part))) << w.what << round;
        // The head has been read before the churn arrives.
        ASSERT_TRUE(server_read_all(prompt)) << w.what << round;
      }
      for (int i = 0; i < 6; ++i) {
        churn.push_back(std::make_unique<RawConnection>(port));
        auto& c = *churn.back();
        ASSERT_TRUE(c.connected());
        // Every third connection sends nothing; the others send half a head.
        if (i % 3 == 0) continue;
        ASSERT_TRUE(c.send("POST /session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le"));
        ASSERT_TRUE(server_read_all(c)) << w.what << round << "/" << i;
      }
      ASSERT_TRUE(prompt.send(wire.substr(first_part))) << w.what << round;
      const auto answer = prompt.response();
      ASSERT_EQ(status_of(answer), 200) << w.what << " round " << round << ": " << answer;
    }
    // The prompt client is still held after ten rounds.
    EXPECT_TRUE(server_holds(prompt)) << w.what;
    const auto held = std::count_if(churn.begin(), churn.end(), [](const auto& c) { return server_holds(*c); });
    // At most three churn connections are held: the cap less the prompt client.
    EXPECT_LE(held, 3) << w.what;
  }
}

TEST_F(WebDriverServerTest, AnAbsoluteTargetsAuthorityStandsForTheHost) {
  const auto p = std::to_string(port);
  struct Case {
    std::string target;
    std::string host;
    bool served;
  };
  // Cases: a target naming the loopback, by address, name, upper case or IPv6, with or without the
  // port, is served even when Host names another. A foreign host, another scheme, another port, a
  // lookalike suffix, userinfo, a query right after the host, and an empty authority are refused.
  const Case cases[] = {
      {"http://127.0.0.1:" + p + "/status", "127.0.0.1", true},
      {"http://127.0.0.1/status", "127.0.0.1", true},
      {"http://localhost:" + p + "/status?x=1", "localhost", true},
      {"HTTP://LOCALHOST/status", "127.0.0.1", true},
      {"http://[::1]:" + p + "/status", "127.0.0.1", true},
      // The target names the loopback: the Host header no longer counts.
      {"http://127.0.0.1:" + p + "/status", "evil.example", true},
      {"http://evil.example/status", "127.0.0.1", false},
      {"https://evil.example:" + p + "/status", "127.0.0.1:" + p, false},
      {"http://127.0.0.1:1/status", "127.0.0.1", false},
      {"http://127.0.0.1.evil.example/status", "127.0.0.1", false},
      {"http://user@127.0.0.1/status", "127.0.0.1", false},
      {"http://127.0.0.1@evil.example/status", "127.0.0.1", false},
      {"http://evil.example?/status", "127.0.0.1", false},
      {"http:///status", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    RawConnection raw(port);
    ASSERT_TRUE(raw.send("GET " + c.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n"));
    const auto answer = raw.response();
    if (c.served) {
      EXPECT_EQ(status_of(answer), 200) << c.target << " (Host " << c.host << "): " << answer;
      // Served means the status answer, with "ready".
      EXPECT_TRUE(json::parse(body_of(answer), nullptr, false)["value"].contains("ready")) << c.target;
    } else {
      EXPECT_EQ(status_of(answer), 400) << c.target << " (Host " << c.host << "): " << answer;
      EXPECT_EQ(error_code_of(answer), "invalid argument") << c.target;
    }
  }
}

TEST_F(WebDriverServerTest, ConnectionsThatNeverReadTheirAnswersMakeRoomBeforeAPromptClient) {
  HttpLimits limits;
  limits.max_connections = 4;
  start({}, limits);
  RawConnection prompt(port);
  // The prompt client is served once before the others come.
  ASSERT_TRUE(prompt.send(request_text("GET", "/status", "")));
  ASSERT_EQ(status_of(prompt.response()), 200);

  // The other places go to clients that pipeline requests (refused at once, the connection kept)
  // and read none of the answers, until the server can write no more of them.
  std::string batch;
  while (batch.size() < 4u * 1024 * 1024) batch += "GET / HTTP/1.1\r\nHost:x\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> pipeliners;
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    // A 4 KiB receive buffer on the client's end.
    pipeliners.push_back(std::make_unique<RawConnection>(port, 4096));
    auto& c = *pipeliners.back();
    ASSERT_TRUE(c.connected());
    // The kernel would let the answers pile up to some MiB first; a small send buffer on the
    // server's end brings the moment its answers stop going out sooner.
    ASSERT_TRUE(eventually([&c] { return server_holds(c); }));
    const auto server_end = server_end_of(c);
    // The server end's send buffer is cut to 4 KiB; the result is not checked.
    const int small = 4096;
    ::setsockopt(*server_end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // Each pipeliner sends its batch in a thread, which blocks once the buffers fill.
    senders.emplace_back([&c, &batch] { c.send(batch); });
    // Answers wait unsent, and no more go out.
    ASSERT_TRUE(eventually([&c] {
      const auto before = unsent_by_server(c).value_or(0);
      std::this_thread::sleep_for(20ms);
      return before > 0 && unsent_by_server(c) == before;
    })) << i;
  }

  // New clients arrive at the cap: each takes the place of a client that reads nothing.
  std::vector<std::unique_ptr<RawConnection>> newcomers;
  // Three newcomers at the cap of four, each served.
  for (int i = 0; i < 3; ++i) {
    newcomers.push_back(std::make_unique<RawConnection>(port));
    auto& c = *newcomers.back();
    ASSERT_TRUE(c.send(request_text("GET", "/status", "")));
    const auto answer = c.response();
    EXPECT_EQ(status_of(answer), 200) << i << ": " << answer;
  }
  // Every pipeliner lost its place.
  for (auto& c : pipeliners) EXPECT_FALSE(server_holds(*c));
  // The prompt client kept its place and is served again.
  EXPECT_TRUE(server_holds(prompt));
  ASSERT_TRUE(prompt.send(request_text("GET", "/status", "")));
  EXPECT_EQ(status_of(prompt.response()), 200);

  // Shutting the sockets down ends the blocked senders.
  for (auto& c : pipeliners) ::shutdown(c->fd(), SHUT_RDWR);
  for (auto& t : senders) t.join();
}

TEST_F(WebDriverServerTest, AnswersToHeadRequestsCarryNoBody) {
  struct Case {
    std::string wire;
    int status;
    bool kept;
    bool get_route;  // GET takes the path: the answer is GET's, but for its body
  };
  // Cases: HEAD on a route GET takes; on one only POST takes (405); on a GET route with an unknown
  // session (404); on no route (404); with a foreign Host (400, kept); with Connection: close
  // (closed); with no Host (400, closed).
  const Case cases[] = {
      {"HEAD /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, true, true},
      {"HEAD /session HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, true, false},
      {"HEAD /session/made-up/window HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, true, true},
      {"HEAD /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, true, false},
      {"HEAD /status HTTP/1.1\r\nHost: attacker.test\r\n\r\n", 400, true, false},
      {"HEAD /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 200, false, true},
      {"HEAD /status HTTP/1.1\r\n\r\n", 400, false, false},
  };
  for (const auto& c : cases) {
    RawConnection raw(port);
    // A request pipelined behind the HEAD shows where the HEAD's answer ends.
    ASSERT_TRUE(raw.send(c.wire + (c.kept ? request_text("GET", "/status", "") : "")));
    // head() stops after the head, so any body bytes would stay pending.
    const auto head = raw.head();
    EXPECT_EQ(status_of(head), c.status) << c.wire << " -> " << head;
    // The headers are those of the answer with its body: the body's length among them, the same
    // as GET gets when the request is one GET takes.
    const auto length_at = head.find("Content-Length: ");
    ASSERT_NE(length_at, std::string::npos) << head;
    const auto length = std::stoul(head.substr(length_at + 16));
    // The length of the body the answer would have had.
    EXPECT_GT(length, 0u) << head;
    if (c.get_route) {
      auto as_get = c.wire;
      // Swaps the four letters of HEAD for the three of GET, so the same request can be asked as
      // GET.
      as_get.replace(0, 4, "GET");
      RawConnection get_raw(port);
      ASSERT_TRUE(get_raw.send(as_get));
      const auto got = get_raw.response();
      EXPECT_EQ(status_of(got), c.status) << as_get;
      // GET's body is as long as HEAD announced.
      EXPECT_EQ(body_of(got).size(), length) << c.wire;
    }
    if (c.kept) {
      // The next answer read is the pipelined GET's, so no body of the HEAD answer came before it.
      const auto next = raw.response();
      EXPECT_EQ(status_of(next), 200) << c.wire << " -> " << head << next;
      EXPECT_TRUE(json::parse(body_of(next), nullptr, false)["value"].contains("ready")) << next;
    } else {
      EXPECT_TRUE(raw.closed_by_server(5s)) << c.wire;
      // Nothing came after the head before the close.
      EXPECT_EQ(raw.pending(), "") << c.wire;
    }
  }
}

TEST_F(WebDriverServerTest, EveryMethodNotAllowedAnswerNamesTheAllowedMethods) {
  struct Case {
    std::string method;
    std::string path;
    std::string allow;
  };
  // Each path with the methods it takes, HEAD listed wherever GET is; this includes a path under
  // the /wd/hub prefix.
  const Case cases[] = {
      {"DELETE", "/status", "GET, HEAD"},
      {"GET", "/session", "POST"},
      {"HEAD", "/session", "POST"},
      {"PUT", "/session/made-up/cookie", "GET, HEAD, POST, DELETE"},
      {"PATCH", "/session/made-up/url", "GET, HEAD, POST"},
      {"GET", "/wd/hub/session/made-up/alert/accept", "POST"},
      {"POST", "/session/made-up/window/handles", "GET, HEAD"},
  };
  for (const auto& c : cases) {
    RawConnection raw(port);
    ASSERT_TRUE(raw.send(request_text(c.method, c.path, "")));
    const auto answer = c.method == "HEAD" ? raw.head() : raw.response();
    EXPECT_EQ(status_of(answer), 405) << c.method << " " << c.path << ": " << answer;
    // The header is compared as a whole line.
    EXPECT_NE(answer.find("\r\nAllow: " + c.allow + "\r\n"), std::string::npos) << c.method << " " << c.path << ": " << answer;
  }
  // No other answer carries the header.
  RawConnection raw(port);
  // A 200 and a 404 on one connection.
  ASSERT_TRUE(raw.send(request_text("GET", "/status", "") + request_text("GET", "/nowhere", "")));
  for (int i = 0; i < 2; ++i) {
    const auto answer = raw.response();
    EXPECT_EQ(answer.find("Allow:"), std::string::npos) << answer;
  }
}

TEST_F(WebDriverServerTest, ALoneSurrogateEscapeInABodyStandsAsAReplacementCharacter) {
  const auto id = open_session();
  // The page echoes its arguments.
  host->page = [](const json& request) -> std::optional<WdResult<std::string>> { return ok_reply(request["args"]); };
  // As some clients' JSON writers put strings holding lone surrogates; an escaped backslash and a
  // whole pair stay as they are.
  const std::string body =
      R"({"script":"return arguments","args":["a\ud800b","\udc00","\ud83d\ude00","\\ud800","\udbff\udbff"]})";
  RawConnection raw(port);
  ASSERT_TRUE(raw.send(request_text("POST", "/session/" + id + "/execute/sync", body)));
  const auto answer = raw.response();
  ASSERT_EQ(status_of(answer), 200) << answer;
  ASSERT_EQ(host->requests().size(), 1u);
  EXPECT_EQ(host->requests()[0]["args"]["args"],
            json::array({"a\uFFFDb", "\uFFFD", "\U0001F600", "\\ud800", "\uFFFD\uFFFD"}));

  // A window handle that is a lone low surrogate.
  ASSERT_TRUE(raw.send(request_text("POST", "/session/" + id + "/window", R"({"handle":"\udfff"})")));
  const auto refused = raw.response();
  EXPECT_EQ(error_code_of(refused), "no such window") << refused;
  // The message names the handle with U+FFFD in its place.
  EXPECT_EQ(json::parse(body_of(refused), nullptr, false)["value"]["message"], "no window \uFFFD") << refused;
  // A body that is no JSON with or without its escapes mended is refused as before.
  ASSERT_TRUE(raw.send(request_text("POST", "/session/" + id + "/window", R"({"handle":"\ud800)")));
  EXPECT_EQ(error_code_of(raw.response()), "invalid argument");
}

TEST_F(WebDriverServerTest, ErrorsQuoteOnlyAShortExcerptOfWhatTheClientSent) {
  const auto id = open_session();
  const auto base = "/session/" + id;
  struct Case {
    std::string what;
    std::string wire;
    std::string error;
  };
  // Cases: a long path of bytes that are not UTF-8, a long method, and a long handle, timeout
  // name, cookie name and location strategy.
  const Case cases[] = {
      {"a path of 65,000 bytes that are no UTF-8",
       "GET /" + std::string(65'000, '\xff') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "unknown command"},
      {"a method of 60,000 bytes", std::string(60'000, 'M') + " /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "unknown method"},
      {"a window handle of 60,000 bytes",
       request_text("POST", base + "/window", json{{"handle", std::string(60'000, 'h')}}.dump()), "no such window"},
      {"a timeout named with 60,000 bytes",
       request_text("POST", base + "/timeouts", json{{std::string(60'000, 't'), 1}}.dump()), "invalid argument"},
      {"a cookie name of 60,000 bytes", request_text("GET", base + "/cookie/" + std::string(60'000, 'c'), ""),
       "no such cookie"},
      {"a location strategy of 60,000 bytes",
       request_text("POST", base + "/element", json{{"using", std::string(60'000, 'u')}, {"value", "x"}}.dump()),
       "invalid argument"},
  };
  for (const auto& c : cases) {
    RawConnection raw(port);
    ASSERT_TRUE(raw.send(c.wire));
    const auto answer = raw.response();
    EXPECT_EQ(error_code_of(answer), c.error) << c.what << ": " << answer.substr(0, 300);
    // The whole answer stays under 1 KiB.
    EXPECT_LT(answer.size(), 1024u) << c.what;
    const auto message = json::parse(body_of(answer), nullptr, false)["value"].value("message", "");
    // The message's excerpt is marked as shortened with an ellipsis.
    EXPECT_NE(message.find("…"), std::string::npos) << c.what << ": " << message;
  }
}

TEST_F(WebDriverServerTest, OutsidersAreAnsweredWithoutWaitingForTheSessionsCommand) {
  const auto id = open_session();
  // The session's command waits for a navigation to end.
  host->start_navigation();
  // The host's count of waits for a navigation to settle, taken before the title command is sent.
  const auto settles = host->settle_requests();
  auto waiting = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(60, 0);
    return answer_of(other.Get(("/session/" + id + "/title").c_str()));
  });
  // The title command has reached the host and is waiting.
  ASSERT_TRUE(eventually([&] { return host->settle_requests() > settles; }));

  // Ids that are not the session's: made up, one character short, one character extra.
  for (const auto& made_up : {std::string("made-up"), id.substr(1), id + "0"}) {
    RawConnection outsider(port);
    ASSERT_TRUE(outsider.send(request_text("GET", "/session/" + made_up + "/window", "")));
    const auto answer = outsider.response();
    // Each is answered at once with invalid session id.
    EXPECT_EQ(error_code_of(answer), "invalid session id") << made_up << ": " << answer;
  }
  // Nor does a request for a second session wait.
  RawConnection second(port);
  ASSERT_TRUE(second.send(request_text("POST", "/session", R"({"capabilities":{}})")));
  EXPECT_EQ(error_code_of(second.response()), "session not created");
  // The title command is still waiting.
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  host->finish_navigation();
  EXPECT_EQ(waiting.get().body["value"], "Quorvane");
}

TEST_F(WebDriverServerTest, OutsidersNeverPushOutTheSessionsConnections) {
  // What clients that never had the session's id do while the session's two clients work: one
  // writes each command whole, the other has written a head and not yet its body.
  struct Outsider {
    std::string what;
    std::function<void(RawConnection&)> act;
  };
  // Outsiders: one that never reads its answer, one that polls, one with a wrong session id, one
  // sending half a head, one sending nothing.
  const Outsider outsiders[] = {
      {"sends GET /status and never reads",
       [](RawConnection& c) {
         c.send(request_text("GET", "/status", ""));
         // Its answer has come (unread), so that its handler is free before the next one comes.
         eventually([&c] {
           int waiting = 0;
           // FIONREAD counts the bytes waiting on the outsider's socket, so the answer has come.
           return ::ioctl(c.fd(), FIONREAD, &waiting) == 0 && waiting > 0;
         });
       }},
      {"polls /status, reading each answer",
       [](RawConnection& c) {
         c.send(request_text("GET", "/status", ""));
         c.response(5s);
       }},
      {"asks with a made-up session id",
       [](RawConnection& c) {
         c.send(request_text("GET", "/session/made-up/window", ""));
         c.response(5s);
       }},
      {"sends half a head", [](RawConnection& c) { c.send("GET /status HTTP/1.1\r\nHo"); }},
      {"sends nothing", [](RawConnection&) {}},
  };
  for (const auto& o : outsiders) {
    HttpLimits limits;
    limits.max_connections = 4;
    // A fresh server with a cap of four for each kind of outsider.
    start({}, limits);
    const auto id = open_session();
    const auto window = request_text("GET", "/session/" + id + "/window", "");
    const auto timeouts = request_text("POST", "/session/" + id + "/timeouts", R"({"script":30000})");
    const auto head_end = timeouts.find("\r\n\r\n") + 4;
    RawConnection whole(port);
    RawConnection split(port);
    ASSERT_TRUE(whole.send(window));
    ASSERT_EQ(status_of(whole.response()), 200) << o.what;
    ASSERT_TRUE(split.send(timeouts.substr(0, head_end)));
    // The split client's head has been read; its body is still to come.
    ASSERT_TRUE(server_read_all(split)) << o.what;

    std::vector<std::unique_ptr<RawConnection>> outside;
    for (int i = 0; i < 12; ++i) {
      outside.push_back(std::make_unique<RawConnection>(port));
      ASSERT_TRUE(outside.back()->connected()) << o.what;
      // Each comes once the one before has been taken and read.
      ASSERT_TRUE(eventually([&] { return server_holds(*outside.back()); })) << o.what << i;
      o.act(*outside.back());
      // All the outsider's bytes are read by the server before the next one comes.
      ASSERT_TRUE(eventually([&] { return unread_by_server(*outside.back()).value_or(0) == 0; })) << o.what << i;
    }
    EXPECT_TRUE(server_holds(whole)) << o.what;
    EXPECT_TRUE(server_holds(split)) << o.what;
    ASSERT_TRUE(split.send(timeouts.substr(head_end)));
    // The split client's body still completes its request.
    EXPECT_EQ(status_of(split.response()), 200) << o.what;
    ASSERT_TRUE(whole.send(window));
    EXPECT_EQ(status_of(whole.response()), 200) << o.what;
    // The outsiders took turns in the places left.
    const auto held = std::count_if(outside.begin(), outside.end(), [](const auto& c) { return server_holds(*c); });
    // At most two outsiders are held: the cap less the two session connections.
    EXPECT_LE(held, 2) << o.what;
  }
}

TEST_F(WebDriverServerTest, AtTheCapANewcomerIsTurnedAwayRatherThanTheLiveSessionsClientCut) {
  HttpLimits limits;
  limits.max_connections = 2;
  start({}, limits);
  const auto id = open_session();
  const auto window = request_text("GET", "/session/" + id + "/window", "");
  RawConnection first(port);
  RawConnection second(port);
  // Both connections are used by the session.
  for (auto* c : {&first, &second}) {
    ASSERT_TRUE(c->send(window));
    ASSERT_EQ(status_of(c->response()), 200);
  }
  RawConnection newcomer(port);
  ASSERT_TRUE(newcomer.send(request_text("GET", "/status", "")));
  const auto refused = newcomer.response();
  // 503, with Connection: close.
  EXPECT_EQ(status_of(refused), 503) << refused;
  EXPECT_NE(refused.find("Connection: close"), std::string::npos) << refused;
  EXPECT_TRUE(newcomer.closed_by_server(5s));
  EXPECT_TRUE(server_holds(first));
  EXPECT_TRUE(server_holds(second));

  // Once the session has ended its clients are clients like any other: the longer idle one goes.
  ASSERT_TRUE(second.send(request_text("DELETE", "/session/" + id, "")));
  ASSERT_EQ(status_of(second.response()), 200);
  RawConnection later(port);
  ASSERT_TRUE(later.send(request_text("GET", "/status", "")));
  // The later client is served.
  EXPECT_EQ(status_of(later.response()), 200);
  // The first connection, idle longer, is closed to make room.
  EXPECT_TRUE(first.closed_by_server(5s));
  EXPECT_TRUE(server_holds(second));
}

}  // namespace
}  // namespace quorvane::webdriver
