// The WebDriver server's request parser over arbitrary bytes, read as a connection delivers them:
// never more at a time than the parser allows. The same bytes read in the largest pieces allowed
// and in pieces of sizes drawn from the input must give the same requests in the same order and
// end the same way; the parser never stalls, never holds more than its caps, and never reads
// further past a complete request than a head may be long.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webdriver/http_request_parser.hpp"
#include "support/fuzz_check.hpp"

namespace {

using quorvane::fuzz::require;
using quorvane::webdriver::HttpRequest;
using quorvane::webdriver::RequestLimits;
using quorvane::webdriver::RequestParser;

// Small enough that the fuzzer reaches every cap with inputs of a few KiB.
constexpr RequestLimits kLimits{512, 12, 2048};

struct Reading {
  std::vector<HttpRequest> requests;
  RequestParser::Status last = RequestParser::Status::incomplete;
  int refusal_status = 0;
  std::string refusal_message;
};

bool same_request(const HttpRequest& a, const HttpRequest& b) {
  return a.method == b.method && a.path == b.path && a.body == b.body && a.host == b.host &&
         a.has_origin == b.has_origin && a.keep_alive == b.keep_alive;
}

// Piece sizes from 1 to 4096, mostly small, from a generator seeded by the input.
class PieceSizes {
 public:
  explicit PieceSizes(std::string_view wire) {
    for (const char c : wire) state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  std::size_t next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    const auto bits = (state_ >> 33) % 13;
    return 1 + static_cast<std::size_t>((state_ >> 40) & ((std::uint64_t{1} << bits) - 1));
  }

 private:
  std::uint64_t state_ = 14695981039346656037u;
};

// Reads `wire` as the server does, pipelined requests one after another, in pieces no larger
// than `piece()` gives.
template <typename Piece>
Reading read_all(std::string_view wire, Piece piece) {
  Reading out;
  RequestParser parser(kLimits);
  std::string input;
  std::size_t at = 0;
  while (true) {
    const auto allowance = parser.read_allowance(input);
    const auto take = std::min({piece(), allowance, wire.size() - at});
    input.append(wire.substr(at, take));
    at += take;
    const auto status = parser.consume(input);
    require(input.size() <= kLimits.max_header_bytes + 1 || status != RequestParser::Status::incomplete,
            "an undecided request holds no more input than a head may be long");
    if (status == RequestParser::Status::complete) {
      require(input.size() <= kLimits.max_header_bytes + 1,
              "no more is read past a request than the next request's head may hold");
      auto request = parser.take_request();
      require(request.body.size() <= kLimits.max_body_bytes, "a body stays within its cap");
      out.requests.push_back(std::move(request));
      continue;
    }
    out.last = status;
    if (status == RequestParser::Status::refused) {
      out.refusal_status = parser.refusal().status;
      out.refusal_message = parser.refusal().message;
      require(out.refusal_status >= 400 && out.refusal_status < 600, "a refusal is an error status");
      require(!out.refusal_message.empty(), "a refusal says why");
      break;
    }
    if (at == wire.size()) break;
    require(take > 0, "a parser that has not decided asks for more");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view wire(reinterpret_cast<const char*>(data), size);
  const auto whole = read_all(wire, [] { return SIZE_MAX; });
  PieceSizes sizes(wire);
  const auto pieces = read_all(wire, [&sizes] { return sizes.next(); });

  require(whole.requests.size() == pieces.requests.size(), "as many requests whatever the pieces");
  for (std::size_t i = 0; i < whole.requests.size(); ++i) {
    require(same_request(whole.requests[i], pieces.requests[i]), "the same requests whatever the pieces");
  }
  require(whole.last == pieces.last, "the same ending whatever the pieces");
  require(whole.refusal_status == pieces.refusal_status && whole.refusal_message == pieces.refusal_message,
          "the same refusal whatever the pieces");
  return 0;
}
