// The WebDriver server's reading of HTTP/1.1 requests, byte by byte as a socket delivers them.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "shell/webdriver/http_request_parser.hpp"

namespace quorvane::webdriver {
namespace {

using Status = RequestParser::Status;

// The three limits are, in order, the head's byte cap (the max_header_bytes read later), the
// number of header fields and the body's byte cap; the refusal cases show it, turning a
// Content-Length of 4097 into 413 and eleven header fields into 431.
constexpr RequestLimits kSmall{1024, 10, 4096};

// What one feed run leaves for the assertions: request is filled only on completion, refusal only
// on a refusal.
struct Outcome {
  Status status = Status::incomplete;
  HttpRequest request;
  HttpRefusal refusal;
  std::string rest;
  // The most bytes held in the buffer at any moment, which the header-flood test keeps at or under
  // the head cap plus one.
  std::size_t largest_input = 0;
  std::size_t read_past_end = 0;  // bytes read beyond the request when it was complete
};

// Feeds `wire` in pieces of `step` bytes, never more than the parser allows at a time, as the
// server does.
Outcome feed(std::string_view wire, std::size_t step = SIZE_MAX, RequestLimits limits = kSmall) {
  // A fresh parser for each call, so no state carries from one case to the next.
  RequestParser parser(limits);
  Outcome out;
  std::string input;
  std::size_t at = 0;
  while (true) {
    // The parser bounds each read, as the server's loop does; the tests on bytes read past a
    // request and on header floods rely on this bound and not on step.
    const auto allowance = parser.read_allowance(input);
    // at never exceeds wire.size(), so the subtraction cannot wrap; a take of zero means the wire
    // has run out or the parser allows nothing more.
    const auto take = std::min({step, allowance, wire.size() - at});
    input.append(wire.substr(at, take));
    at += take;
    out.largest_input = std::max(out.largest_input, input.size());
    // consume works on the whole buffered input and drops what it has used, so the next round
    // appends after whatever is left.
    out.status = parser.consume(input);
    // Nothing more to give, or a parser that takes nothing more without deciding.
    if (out.status != Status::incomplete || take == 0) break;
  }
  if (out.status == Status::complete) {
    out.request = parser.take_request();
    // consume has removed the request's bytes, so what stays in input was read from the socket but
    // belongs to what follows; it is 0 for a lone request.
    out.read_past_end = input.size();
  }
  if (out.status == Status::refused) out.refusal = parser.refusal();
  // Joins the bytes buffered but unused with those never fed, so a test can check that the stream
  // after a request comes through whole.
  out.rest = input + std::string(wire.substr(at));
  return out;
}

// Steps of 7 and 1 split the request line, the header lines, the blank line and the body at many
// points, and each split must give the same request: the query is cut from the path, keep_alive
// holds by the HTTP/1.1 default, and no byte is left over.
TEST(HttpRequestParser, ReadsARequestWhetherItComesAtOnceOrByteByByte) {
  const std::string wire =
      "POST /session/abc/url?x=1 HTTP/1.1\r\nHost: 127.0.0.1:4445\r\nContent-Type: application/json\r\n"
      "Content-Length: 13\r\n\r\n{\"url\":\"q:/\"}";
  for (const std::size_t step : {SIZE_MAX, std::size_t{7}, std::size_t{1}}) {
    const auto out = feed(wire, step);
    ASSERT_EQ(out.status, Status::complete) << "step " << step << ": " << out.refusal.message;
    EXPECT_EQ(out.request.method, "POST");
    EXPECT_EQ(out.request.path, "/session/abc/url");
    EXPECT_EQ(out.request.host, "127.0.0.1:4445");
    EXPECT_EQ(out.request.body, R"({"url":"q:/"})");
    EXPECT_TRUE(out.request.keep_alive);
    EXPECT_FALSE(out.request.has_origin);
    EXPECT_EQ(out.rest, "");
  }
}

TEST(HttpRequestParser, LeavesAPipelinedRequestForTheNextRead) {
  RequestParser parser(kSmall);
  std::string input =
      "\r\nGET /status HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "DELETE /session/1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  // The CRLF before the first request line is skipped, and consume stops after one complete
  // request, so the DELETE stays at the front of input for the second call.
  ASSERT_EQ(parser.consume(input), Status::complete);
  EXPECT_EQ(parser.take_request().path, "/status");
  ASSERT_EQ(parser.consume(input), Status::complete);
  const auto second = parser.take_request();
  EXPECT_EQ(second.method, "DELETE");
  // Connection: close turns keep_alive off on an HTTP/1.1 request.
  EXPECT_FALSE(second.keep_alive);
  EXPECT_TRUE(input.empty());

  // Blank lines alone do not start a request (the idle time-out, not the request deadline, ends
  // such a connection).
  std::string blank = "\r\n\r\n\n";
  EXPECT_EQ(parser.consume(blank), Status::incomplete);
  EXPECT_FALSE(parser.started());
}

TEST(HttpRequestParser, DecodesChunkedBodiesAndPathEscapes) {
  // Fed in 3-byte pieces, the hex sizes 4 and 5 give the 4-byte {"a" and the 5-byte :[1]}, a
  // 9-byte body; the ;ext=1 extension and the X-Trailer line after the zero chunk never reach the
  // body.
  const auto chunked = feed(
      "POST /session/%FF%FE/a%2 HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4;ext=1\r\n{\"a\"\r\n5\r\n:[1]}\r\n0\r\nX-Trailer: yes\r\n\r\n",
      3);
  ASSERT_EQ(chunked.status, Status::complete) << chunked.refusal.message;
  EXPECT_EQ(chunked.request.body, R"({"a":[1]})");
  // %FF%FE decodes to two raw bytes, while %2, an escape cut short, stays as it is in the path.
  EXPECT_EQ(chunked.request.path, "/session/\xFF\xFE/a%2");

  // A long trailer line within the head's cap is read to its end, byte by byte too.
  const RequestLimits roomy{4096, 10, 4096};
  // roomy raises the head cap to 4096, so the trailer line of some 2000 bytes fits under it.
  const auto trailer = feed("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " +
                                std::string(2000, 't') + "\r\n\r\n",
                            1, roomy);
  EXPECT_EQ(trailer.status, Status::complete) << trailer.refusal.message;

  // The scheme, the authority and the fragment are cut away, leaving only the path.
  const auto absolute = feed("GET http://127.0.0.1:9/session/1/title#top HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n");
  ASSERT_EQ(absolute.status, Status::complete);
  EXPECT_EQ(absolute.request.path, "/session/1/title");

  // An absolute target's authority stands for the Host header, whatever that says; without a
  // path the target names the root, whatever its query or fragment holds.
  struct Absolute {
    std::string target;
    std::string host;
    std::string path;
  };
  // The scheme matches in any case, userinfo stays part of the host, an empty authority gives an
  // empty host, and path-like text in a query or fragment never becomes the path.
  const Absolute absolutes[] = {
      {"http://evil.example/status", "evil.example", "/status"},
      {"HTTPS://Evil.Example:8443?q", "Evil.Example:8443", "/"},
      {"http://user@127.0.0.1:9#top", "user@127.0.0.1:9", "/"},
      {"http:///status", "", "/status"},
      {"http://127.0.0.1:9?x=/status", "127.0.0.1:9", "/"},
      {"http://127.0.0.1:9#/status", "127.0.0.1:9", "/"},
      {"http://127.0.0.1:9", "127.0.0.1:9", "/"},
      {"http://127.0.0.1:9/session?x=/status", "127.0.0.1:9", "/session"},
  };
  for (const auto& a : absolutes) {
    const auto out = feed("GET " + a.target + " HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n");
    ASSERT_EQ(out.status, Status::complete) << a.target << out.refusal.message;
    EXPECT_EQ(out.request.host, a.host) << a.target;
    EXPECT_EQ(out.request.path, a.path) << a.target;
  }
}

TEST(HttpRequestParser, ConnectionPersistenceFollowsTheVersionAndTheClient) {
  struct Case {
    std::string head;
    bool keep_alive;
  };
  // HTTP/1.1 keeps the connection unless Connection says close, in any case; HTTP/1.0 closes
  // unless Connection lists keep-alive, in any case and among other tokens. The HTTP/1.0 heads
  // have no Host and still complete.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n", true},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: Close\r\n", false},
      {"GET / HTTP/1.0\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n", true},
      {"GET / HTTP/1.0\r\nConnection: TE, Keep-Alive\r\nHost: a\r\n", true},
  };
  for (const auto& c : cases) {
    // The blank line that ends the head is added here, so each case lists only its header lines.
    const auto out = feed(c.head + "\r\n");
    ASSERT_EQ(out.status, Status::complete) << c.head << out.refusal.message;
    EXPECT_EQ(out.request.keep_alive, c.keep_alive) << c.head;
  }
}

TEST(HttpRequestParser, RefusesMalformedAndOversizedRequestsWithTheirStatus) {
  const std::string host = "Host: localhost\r\n";
  std::string many_headers = "GET / HTTP/1.1\r\n" + host;
  // Host plus ten X- lines make eleven header fields, one over kSmall's limit of ten, hence 431.
  for (int i = 0; i < 10; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
  struct Case {
    std::string wire;
    int status;
  };
  // For example, 1001 is the hex chunk size 4097, one past the 4096-byte body cap, so 413; a
  // Content-Length too large for any integer is 413 as well, not 400; Host and host count as the
  // same name.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.test\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: localhost\r\nhost: localhost\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"\x01\x02 NOT HTTP AT ALL\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"GET * HTTP/1.1\r\n" + host + "\r\n", 400},
      {"GET / HTTP/1.1\r\n" + host + " X-Folded: yes\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + host + "Bad Name: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + host + "X: a\rb\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 4097\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nab", 400},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\n" + host + "Expect: magic\r\n\r\n", 417},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n1001\r\n", 413},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n1\r\nabc", 400},
      {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + std::string(2000, '1'), 400},
      {many_headers + "\r\n", 431},
  };
  for (const auto& c : cases) {
    // The status must not depend on where a read splits the wire, so each case runs whole and byte
    // by byte.
    for (const std::size_t step : {SIZE_MAX, std::size_t{1}}) {
      const auto out = feed(c.wire, step);
      ASSERT_EQ(out.status, Status::refused) << c.wire;
      EXPECT_EQ(out.refusal.status, c.status) << c.wire << " -> " << out.refusal.message;
      EXPECT_FALSE(out.refusal.message.empty());
    }
  }
}

TEST(HttpRequestParser, RefusesInvalidFramingAndControlBytesButNotTheirNeighbours) {
  const std::string post = "POST / HTTP/1.1\r\nHost: localhost\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  using namespace std::string_literals;
  struct Case {
    std::string wire;
    int status;  // 0: read as a request
  };
  const Case cases[] = {
      // Chunk extensions: a bare CR, a NUL or another control byte ends the connection.
      {chunked + "2;a=b\rc\r\n{}\r\n0\r\n\r\n", 400},
      {chunked + "2;a\0b\r\n{}\r\n0\r\n\r\n"s, 400},
      {chunked + "2;a=\x01\r\n{}\r\n0\r\n\r\n", 400},
      {chunked + "2\r\r\n{}\r\n0\r\n\r\n", 400},
      {chunked + "2 ;a=b;\tq=\"x y\"\r\n{}\r\n0\r\n\r\n", 0},
      // Trailers are header lines: a name, a colon, a value without control bytes.
      {chunked + "0\r\nNoColon\r\n\r\n", 400},
      {chunked + "0\r\nX-T: a\rb\r\n\r\n", 400},
      {chunked + "0\r\nX-T: a\x01" "b\r\n\r\n", 400},
      {chunked + "0\r\n X-T: folded\r\n\r\n", 400},
      {chunked + "0\r\nBad Name: x\r\n\r\n", 400},
      {chunked + "0\r\nX-T: a\tb\r\nX-U:\r\n\r\n", 0},
      // Transfer-Encoding: once, and never on HTTP/1.0.
      {post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {post + "Transfer-Encoding: chunked\r\ntransfer-encoding: gzip\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 0},
      // Header values: HTAB and bytes above ASCII are text, other control bytes are not.
      {post + "X-V: a\x01" "b\r\n\r\n", 400},
      {post + "X-V: a\x1b[0m\r\n\r\n", 400},
      {post + "X-V: a\x7f\r\n\r\n", 400},
      {post + "X-V: a\0b\r\n\r\n"s, 400},
      {"POST / HTTP/1.1\r\nHost: local\x0bhost\r\n\r\n", 400},
      {post + "X-V: a\tb caf\xC3\xA9\r\n\r\n", 0},
      // The request target: no control byte, raw or as a decoded NUL in the path.
      {"GET /a\x01" "b HTTP/1.1\r\nHost: localhost\r\n\r\n", 400},
      {"GET /a\tb HTTP/1.1\r\nHost: localhost\r\n\r\n", 400},
      {"GET /a\x7f HTTP/1.1\r\nHost: localhost\r\n\r\n", 400},
      {"GET /a\0b HTTP/1.1\r\nHost: localhost\r\n\r\n"s, 400},
      {"GET /session/%00/url HTTP/1.1\r\nHost: localhost\r\n\r\n", 400},
      {"GET http://localhost/a%00 HTTP/1.1\r\nHost: localhost\r\n\r\n", 400},
      {"GET /session/%0A%01/url?q=%00 HTTP/1.1\r\nHost: localhost\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {SIZE_MAX, std::size_t{1}}) {
      const auto out = feed(c.wire, step);
      // A request that should be read must also use every byte, so reading too little or too much
      // shows up in rest.
      if (c.status == 0) {
        EXPECT_EQ(out.status, Status::complete) << ::testing::PrintToString(c.wire) << " -> " << out.refusal.message;
        EXPECT_EQ(out.rest, "") << ::testing::PrintToString(c.wire);
        continue;
      }
      ASSERT_EQ(out.status, Status::refused) << ::testing::PrintToString(c.wire);
      EXPECT_EQ(out.refusal.status, c.status) << ::testing::PrintToString(c.wire) << " -> " << out.refusal.message;
    }
  }
}

TEST(HttpRequestParser, ReadsNoFurtherPastABodyThanAHeadMayBeLong) {
  // A body four times the head's cap, then a next request that never ends: whatever the pieces the
  // socket gives, no more of the next request is read than a head may hold.
  const std::string body(4096, 'b');
  // next never ends its head, so a parser that went on reading for that end would hold up to 20000
  // of its bytes.
  const std::string next = "GET /status HTTP/1.1\r\nX-Long: " + std::string(20000, 'n');
  std::string chunks;
  // The 4096-byte body becomes chunks of 1500, 1500 and 1096 bytes, whose base-16 sizes from
  // to_chars are 5dc, 5dc and 448.
  for (std::size_t at = 0; at < body.size(); at += 1500) {
    const auto piece = body.substr(at, 1500);
    char size[16];
    const auto end = std::to_chars(size, size + sizeof size, piece.size(), 16).ptr;
    chunks += std::string(size, end) + "\r\n" + piece + "\r\n";
  }
  const std::string wires[] = {
      "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4096\r\n\r\n" + body + next,
      "POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n" + next,
  };
  for (const auto& wire : wires) {
    // Steps smaller than a chunk, about half a chunk, about two chunks and larger than the whole
    // wire.
    for (const std::size_t step : {std::size_t{1}, std::size_t{700}, std::size_t{3000}, std::size_t{65536}}) {
      const auto out = feed(wire, step);
      ASSERT_EQ(out.status, Status::complete) << "step " << step << ": " << out.refusal.message;
      EXPECT_EQ(out.request.body, body);
      // At most 1025 bytes of next, the head cap plus one, may be buffered when the request
      // completes, and rest must still equal next, so none of it is lost.
      EXPECT_LE(out.read_past_end, kSmall.max_header_bytes + 1) << "step " << step << "\n" << wire.substr(0, 80);
      EXPECT_EQ(out.rest, next);
    }
  }
}

TEST(HttpRequestParser, AHeaderFloodIsRefusedBeforeMoreThanTheCapIsHeld) {
  // Endless headers, and one endless header line: both end at the cap, whatever still follows.
  std::string flood = "GET / HTTP/1.1\r\nHost: localhost\r\n";
  while (flood.size() < 1'000'000) flood += "X-A: " + std::string(50, 'a') + "\r\n";
  const std::string long_line = "GET / HTTP/1.1\r\nHost: localhost\r\nX-Long: " + std::string(1'000'000, 'b');
  // Each flood line is 57 bytes, so the 4096-byte cap is passed after about 71 headers, well
  // before the 1000-field limit, and the refusal comes from size.
  const RequestLimits roomy{4096, 1000, 4096};
  for (const auto& wire : {flood, long_line}) {
    // Each 65536-byte step offers far more than the cap, so a largest_input of at most 4097 shows
    // the parser's allowance bounds the buffer.
    const auto out = feed(wire, 65536, roomy);
    ASSERT_EQ(out.status, Status::refused);
    EXPECT_EQ(out.refusal.status, 431);
    EXPECT_LE(out.largest_input, roomy.max_header_bytes + 1);
  }
}

TEST(HttpRequestParser, AsksToBeToldToGoOnOnlyWhenABodyIsAwaited) {
  RequestParser parser(kSmall);
  // With Expect: 100-continue and Content-Length 2, consume stops after the head to wait for the
  // body, and wants_continue reports that the client awaits an interim answer.
  std::string input = "POST /session HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  EXPECT_EQ(parser.consume(input), Status::incomplete);
  EXPECT_TRUE(parser.wants_continue());
  // The allowance is the two body bytes still owed, not a head's worth.
  EXPECT_EQ(parser.read_allowance(input), 2u);
  // Telling the parser the interim answer went out clears wants_continue.
  parser.continue_sent();
  EXPECT_FALSE(parser.wants_continue());
  // The head's bytes were consumed, and the body arrives alone to complete the request.
  input = "{}";
  EXPECT_EQ(parser.consume(input), Status::complete);
  EXPECT_EQ(parser.take_request().body, "{}");
}

}  // namespace
}  // namespace quorvane::webdriver
