#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::webdriver {

// What one HTTP/1.1 request may take before it is refused. The parser never holds more than
// `max_header_bytes` of request line and headers, nor more than `max_body_bytes` of body.
struct RequestLimits {
  std::size_t max_header_bytes = 64 * 1024;  // request line, headers and chunk trailers together
  std::size_t max_header_count = 100;
  std::size_t max_body_bytes = 8 * 1024 * 1024;
};

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without query or fragment
  std::string body;
  // The one Host header's value, or the authority of an absolute-form target, which stands for it;
  // empty when absent (HTTP/1.0 only).
  std::string host;
  bool has_origin = false;
  bool keep_alive = true;
};

// A request the parser refuses, with the HTTP status that names the fault (the WebDriver server
// answers with the status of the error code it reports for it). The connection cannot be trusted
// to be in step afterwards, so it is closed once the answer is sent.
struct HttpRefusal {
  int status = 400;
  std::string message;
};

// Reads one request at a time from the front of a connection's input. Bytes are taken as they
// come; `read_allowance` says how many more may be read before the parser can decide, so a
// request that is too large is refused before more of it is buffered, and no more than the head's
// cap is ever read past the end of a request.
class RequestParser {
 public:
  enum class Status { incomplete, complete, refused };

  explicit RequestParser(RequestLimits limits = {}) : limits_(limits) {}

  // Takes what belongs to the current request from the front of `input` (erasing it) and says
  // whether the request is complete. After `complete`, the rest of `input` is the next request.
  Status consume(std::string& input);

  // At most this many more bytes should be read into the input before the next `consume`.
  std::size_t read_allowance(const std::string& input) const;

  // True once a byte of the current request has arrived (blank lines before it do not count).
  bool started() const { return started_; }
  // True when the client asked to be told to go on before it sends the body, and has not been.
  bool wants_continue() const { return expects_continue_ && phase_ != Phase::head && !continue_sent_; }
  void continue_sent() { continue_sent_ = true; }

  const HttpRequest& request() const { return request_; }
  HttpRequest take_request();
  const HttpRefusal& refusal() const { return refusal_; }

  // Forgets the current request; the parser is ready for the next one.
  void reset();

 private:
  enum class Phase { head, body, chunk_size, chunk_data, chunk_end, trailers, done, refused };

  Status refuse(int status, std::string message);
  Status parse_head(std::string_view head);
  Status consume_head(std::string& input);
  Status consume_chunks(std::string& input);
  void make_body_room(std::size_t more);

  RequestLimits limits_;
  Phase phase_ = Phase::head;
  HttpRequest request_;
  HttpRefusal refusal_;
  bool started_ = false;
  bool expects_continue_ = false;
  bool continue_sent_ = false;
  std::uint64_t content_length_ = 0;
  std::uint64_t chunk_left_ = 0;
  std::size_t scanned_ = 0;     // bytes of the head already searched for its end
  std::size_t line_start_ = 0;  // where the head's current line begins
  std::size_t lines_ = 0;       // head lines seen so far
  std::size_t trailer_bytes_ = 0;  // chunk-size lines and trailers, counted against the header cap
};

// The status line's words for a status code.
std::string_view reason_phrase(int status);

// Percent-decodes a request target's path; a `%` not followed by two hex digits stays as it is.
std::string decode_path(std::string_view target);

}  // namespace quorvane::webdriver
