/*
 * Reads HTTP/1.1 requests bit by bit from the front of a connection's input. consume moves the
 * parser through the head, then through either a Content-Length body or the chunk-size,
 * chunk-data, chunk-end and trailer phases, until the request is done or refused. The head is
 * split and checked only once its empty line arrives. parse_head then settles framing, keep-alive
 * and host, and picks the body phase. A refusal holds until reset, and read_allowance bounds,
 * phase by phase, how far reading may run ahead of what the parser can use.
 */
#include "shell/webdriver/http_request_parser.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <utility>

namespace quorvane::webdriver {

namespace {

// The longest chunk-size line taken (size, extensions and line end); never more than the head's
// cap, so that the line that ends a body does not read further past it than a head may be long.
std::size_t longest_chunk_line(const RequestLimits& limits) {
  // With the default 64 KiB head cap this is 1024; a head cap set below 1024 lowers it to match.
  return std::min<std::size_t>(1024, limits.max_header_bytes);
}
// Room made for a body when its headers arrive; a larger body grows as its bytes come, so a
// client that announces a large body and sends nothing holds no memory for it.
constexpr std::size_t kFirstBodyRoom = 64 * 1024;

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= '0' && u <= '9') return true;
  // OR-ing in 0x20 maps 'A'–'Z' onto 'a'–'z', so one range test covers both cases; other bytes
  // fall outside it.
  if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty name is not a token, so ":x" as a header, or a request line starting with a space, is
// refused.
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// ASCII-only case-insensitive match, so "Content-LENGTH" counts as "content-length".
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Strips only SP and HTAB, the optional white space around field values and list items.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One line of the head without its line end; false when it holds a stray CR or a NUL.
bool clean_line(std::string_view& line) {
  // Only one trailing CR is taken as the line end; a CR anywhere else in the line is stray and
  // refuses it.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.find('\r') == std::string_view::npos && line.find('\0') == std::string_view::npos;
}

bool is_control(char c, bool tab_allowed) {
  const auto u = static_cast<unsigned char>(c);
  // DEL (0x7f) is a control byte too; HTAB passes only where tab_allowed is set.
  return (u < 0x20 && !(tab_allowed && c == '\t')) || u == 0x7f;
}

// Control bytes end lines and strings in whatever reads the text later; outside a field value
// (where HTAB is white space) none of them belongs in a request.
bool holds_control(std::string_view s, bool tab_allowed) {
  return std::any_of(s.begin(), s.end(), [tab_allowed](char c) { return is_control(c, tab_allowed); });
}

struct Field {
  std::string_view name;
  std::string_view value;
};

// A header or trailer line (without its line end) as name and trimmed value, or why it is malformed.
std::expected<Field, std::string_view> read_field(std::string_view line) {
  if (!clean_line(line)) return std::unexpected("malformed header line");
  // A leading SP or HTAB would continue the previous field (obsolete folding); it is refused
  // rather than joined.
  if (line.starts_with(' ') || line.starts_with('\t')) return std::unexpected("folded header lines are not accepted");
  const auto colon = line.find(':');
  // The name must be a token right up to the colon, so "Host :" with a space before the colon is
  // refused.
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::unexpected("malformed header line");
  const auto value = trim(line.substr(colon + 1));
  // Tabs inside a value pass; any other control byte refuses the line.
  if (holds_control(value, true)) return std::unexpected("a header value holds a control byte");
  return Field{line.substr(0, colon), value};
}

// Returns 0–15, or -1 for any byte that is not a hex digit; callers treat -1 as malformed input or
// as a literal '%'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string_view reason_phrase(int status) {
  static constexpr std::array<std::pair<int, std::string_view>, 14> kReasons{{
      {100, "Continue"},
      {200, "OK"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {413, "Content Too Large"},
      {417, "Expectation Failed"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
      {505, "HTTP Version Not Supported"},
  }};
  for (const auto& [code, text] : kReasons) {
    if (code == status) return text;
  }
  // Codes missing from the table get a phrase by class: 429 reads "Bad Request", and 502 reads
  // "Internal Server Error".
  return status < 500 ? "Bad Request" : "Internal Server Error";
}

std::string decode_path(std::string_view target) {
  // Query and fragment are cut before decoding, so "%3F" in the path becomes a literal '?' rather
  // than starting a query.
  target = target.substr(0, target.find_first_of("?#"));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // "/a%4" keeps its '%' and '4' as they are, while "/a%41" becomes "/aA".
    if (target[i] == '%' && i + 2 < target.size()) {
      const int hi = hex_value(target[i + 1]);
      const int lo = hex_value(target[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Decoding can yield any byte, NUL included; parse_head refuses a path that decodes to
        // one.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(target[i]);
  }
  return out;
}

void RequestParser::reset() {
  // The limits are copied out first because the assignment replaces the whole parser, limits_
  // included; every other field returns to its initial value.
  const auto limits = limits_;
  *this = RequestParser(limits);
}

HttpRequest RequestParser::take_request() {
  // Moved out before reset, which would otherwise replace it with an empty request.
  HttpRequest taken = std::move(request_);
  reset();
  return taken;
}

// The body's room doubles as its bytes come, but never past what the request can hold: a body
// just over a power of two would otherwise leave nearly twice its size allocated.
void RequestParser::make_body_room(std::size_t more) {
  auto& body = request_.body;
  const auto needed = body.size() + more;
  if (needed <= body.capacity()) return;
  // A Content-Length body grows no further than its announced length; a chunked body, whose total
  // is unknown, grows no further than the body cap.
  const std::uint64_t most = phase_ == Phase::body ? content_length_ : limits_.max_body_bytes;
  const auto doubled = std::min<std::uint64_t>(2 * body.capacity(), most);
  // For a 70000-byte body the room starts at 65536. When 65537 bytes are needed, doubling gives
  // 131072 but is held to 70000, and reserve takes the larger of that and what is needed.
  body.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(needed, doubled)));
}

RequestParser::Status RequestParser::refuse(int status, std::string message) {
  // From here consume returns refused and read_allowance returns 0 until reset.
  phase_ = Phase::refused;
  refusal_ = HttpRefusal{status, std::move(message)};
  return Status::refused;
}

std::size_t RequestParser::read_allowance(const std::string& input) const {
  switch (phase_) {
    // With the 65536 cap and 100 bytes held, 65437 more may be read, 65537 in all.
    case Phase::head:
      // One byte past the cap is enough to tell that the head is too large.
      return input.size() > limits_.max_header_bytes ? 0 : limits_.max_header_bytes + 1 - input.size();
    case Phase::body: {
      // Only the rest of this body: what follows it is the next request's head, read under the
      // head's cap once this request is answered.
      const auto left = content_length_ - request_.body.size();
      // The body still owed, less what already sits unconsumed in input; 0 once input holds the
      // rest.
      return left > input.size() ? static_cast<std::size_t>(left - input.size()) : 0;
    }
    case Phase::chunk_data:
      // The chunk's remaining data plus two bytes for the CRLF that closes it.
      return chunk_left_ + 2 > input.size() ? static_cast<std::size_t>(chunk_left_ + 2 - input.size()) : 0;
    case Phase::chunk_size:
    case Phase::chunk_end:
      return input.size() > longest_chunk_line(limits_) ? 0 : longest_chunk_line(limits_) + 1 - input.size();
    case Phase::trailers: {
      // Trailers share trailer_bytes_ with the chunk-size lines before them, so both count toward
      // one cap.
      const auto held = trailer_bytes_ + input.size();
      return held > limits_.max_header_bytes ? 0 : limits_.max_header_bytes + 1 - held;
    }
    case Phase::done:
    case Phase::refused:
      return 0;
  }
  return 0;
}

RequestParser::Status RequestParser::consume(std::string& input) {
  // A refused or finished parser answers the same way again without touching input; reset or
  // take_request must come before the next request.
  if (phase_ == Phase::refused) return Status::refused;
  if (phase_ == Phase::done) return Status::complete;
  if (phase_ == Phase::head) {
    const auto status = consume_head(input);
    // consume_head returns incomplete both while the head is still arriving and after it is parsed
    // with a body to follow. Only in the second case, shown by a phase past head, does this call
    // go on to body bytes already in input.
    if (status != Status::incomplete || phase_ == Phase::head) return status;
  }
  if (phase_ == Phase::body) {
    // Takes no more than the announced length; bytes past it stay in input as the next request.
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(content_length_ - request_.body.size(), input.size()));
    make_body_room(take);
    request_.body.append(input, 0, take);
    input.erase(0, take);
    if (request_.body.size() < content_length_) return Status::incomplete;
    phase_ = Phase::done;
    return Status::complete;
  }
  return consume_chunks(input);
}

RequestParser::Status RequestParser::consume_head(std::string& input) {
  if (!started_) {
    // Blank lines before a request line are allowed and ignored.
    std::size_t skip = 0;
    while (skip < input.size() && (input[skip] == '\r' || input[skip] == '\n')) ++skip;
    input.erase(0, skip);
    if (input.empty()) return Status::incomplete;
    // Only after the skipped CR and LF bytes does the request count as started.
    started_ = true;
  }
  // Only bytes that arrived since the last call are searched, so a head sent byte by byte costs
  // no more than one sent at once.
  while (true) {
    // scanned_ resumes the search where the last call stopped. It and line_start_ stay valid
    // because input is not erased until the head ends.
    const auto newline = input.find('\n', scanned_);
    if (newline == std::string::npos) break;
    std::string_view line(input.data() + line_start_, newline - line_start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line ends the head.
    if (line.empty()) {
      // The cap counts the whole head including its closing empty line: with the default 65536, a
      // head whose end falls at byte 65537 is refused.
      if (newline + 1 > limits_.max_header_bytes) return refuse(431, "the request headers are too large");
      // Copied before input is erased; the copy holds the request line and headers without the
      // closing empty line.
      const std::string head = input.substr(0, line_start_);
      input.erase(0, newline + 1);
      const auto status = parse_head(head);
      if (status == Status::refused) return status;
      // parse_head has set the next phase: done when there is no body, otherwise a body phase for
      // consume to read.
      return phase_ == Phase::done ? Status::complete : Status::incomplete;
    }
    // lines_ counts the request line too, so 100 headers plus the request line pass with the
    // default, and the 102nd non-empty line is refused.
    if (++lines_ > limits_.max_header_count + 1) return refuse(431, "the request has too many headers");
    line_start_ = newline + 1;
    scanned_ = newline + 1;
  }
  // Everything has been searched; the next call starts at the first byte not yet seen.
  scanned_ = input.size();
  // Without an end of head in sight, a buffer already past the cap can never become a valid head.
  if (input.size() > limits_.max_header_bytes) return refuse(431, "the request headers are too large");
  return Status::incomplete;
}

RequestParser::Status RequestParser::parse_head(std::string_view head) {
  std::size_t pos = 0;
  // Yields each line without its LF, and false once the head is used up.
  auto next_line = [&](std::string_view& line) {
    if (pos >= head.size()) return false;
    const auto newline = head.find('\n', pos);
    line = head.substr(pos, newline - pos);
    pos = newline == std::string_view::npos ? head.size() : newline + 1;
    return true;
  };

  std::string_view line;
  next_line(line);
  if (!clean_line(line)) return refuse(400, "malformed request line");
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  // The line needs at least two spaces: the method runs to the first, the version starts after the
  // last, and the target lies between.
  if (first_space == std::string_view::npos || first_space == last_space) return refuse(400, "malformed request line");
  const auto method = line.substr(0, first_space);
  const auto target = line.substr(first_space + 1, last_space - first_space - 1);
  const auto version = line.substr(last_space + 1);
  // A space inside the target, as in "GET /a b HTTP/1.1", puts a space in the middle part and is
  // refused here.
  if (!is_token(method) || target.empty() || target.find(' ') != std::string_view::npos) {
    return refuse(400, "malformed request line");
  }
  if (holds_control(target, false)) return refuse(400, "the request target holds a control byte");
  bool http10 = false;
  if (version == "HTTP/1.0") {
    http10 = true;
  } else if (version != "HTTP/1.1") {
    // A well-formed version such as "HTTP/2.0" gets 505; anything else is a malformed line.
    const bool looks_like_http = version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.';
    return looks_like_http ? refuse(505, "only HTTP/1.1 and HTTP/1.0 are spoken here")
                           : refuse(400, "malformed request line");
  }
  std::string_view path = target;
  std::optional<std::string_view> target_authority;
  if (!path.starts_with('/')) {
    // The absolute form, as sent to proxies: its path is the path, and its authority stands for
    // the Host header (RFC 9112 section 3.2.2).
    const auto scheme_end = path.find("://");
    // Only the http and https schemes, in any case, are taken; any other target not starting with
    // '/' is refused.
    if (scheme_end == std::string_view::npos || !(same_word(path.substr(0, scheme_end), "http") ||
                                                  same_word(path.substr(0, scheme_end), "https"))) {
      return refuse(400, "the request target must be a path");
    }
    const auto authority_end = path.find_first_of("/?#", scheme_end + 3);
    target_authority = path.substr(scheme_end + 3, authority_end - (scheme_end + 3));
    // Without a path the target names the root; a slash in its query or fragment starts no path.
    const bool has_path = authority_end != std::string_view::npos && path[authority_end] == '/';
    path = has_path ? path.substr(authority_end) : std::string_view("/");
  }
  request_.method = std::string(method);
  request_.path = decode_path(path);
  if (request_.path.find('\0') != std::string::npos) return refuse(400, "the request path holds a NUL byte");

  std::size_t hosts = 0;
  bool has_length = false;
  std::size_t codings = 0;
  bool close = false;
  bool keep = false;
  while (next_line(line)) {
    const auto field = read_field(line);
    if (!field) return refuse(400, std::string(field.error()));
    const auto [name, value] = *field;
    if (same_word(name, "host")) {
      if (++hosts > 1) return refuse(400, "a request may carry only one Host header");
      request_.host = std::string(value);
    } else if (same_word(name, "origin")) {
      request_.has_origin = true;
    } else if (same_word(name, "content-length")) {
      // Plain decimal digits only: a sign, inner spaces or an empty value refuse.
      if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refuse(400, "malformed Content-Length");
      }
      std::uint64_t length = 0;
      for (const char c : value) {
        // Refused before length * 10 + digit could pass UINT64_MAX, answered as 413 like any other
        // oversized body.
        if (length > (UINT64_MAX - 9) / 10) return refuse(413, "the request body is too large");
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      // Repeated Content-Length headers pass only when they agree.
      if (has_length && length != content_length_) return refuse(400, "conflicting Content-Length headers");
      has_length = true;
      content_length_ = length;
    } else if (same_word(name, "transfer-encoding")) {
      // HTTP/1.0 has no transfer codings, and a second header may be taken for the framing by
      // one reader and not by another: either way where the body ends is in doubt.
      if (http10) return refuse(400, "an HTTP/1.0 request may not carry Transfer-Encoding");
      if (++codings > 1) return refuse(400, "a request may carry only one Transfer-Encoding header");
      // The value must be exactly "chunked", so a list such as "gzip, chunked" is refused with
      // 501.
      if (!same_word(value, "chunked")) return refuse(501, "only the chunked transfer coding is accepted");
    } else if (same_word(name, "connection")) {
      // Connection is a comma list. Each trimmed item is matched, so "Keep-Alive, Upgrade" sets
      // keep.
      std::string_view rest = value;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto word = trim(rest.substr(0, comma));
        if (same_word(word, "close")) close = true;
        if (same_word(word, "keep-alive")) keep = true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    } else if (same_word(name, "expect")) {
      // Any other expectation gets 417. With 100-continue the parser only records it;
      // wants_continue reports it once the head is read.
      if (!same_word(value, "100-continue")) return refuse(417, "the only expectation understood is 100-continue");
      expects_continue_ = true;
    }
  }
  // HTTP/1.0 may leave Host out, leaving host empty.
  if (hosts == 0 && !http10) return refuse(400, "the Host header is missing");
  // An absolute-form authority replaces any Host header's value.
  if (target_authority) request_.host = std::string(*target_authority);
  const bool has_coding = codings > 0;
  if (has_length && has_coding) return refuse(400, "a request may not carry both Content-Length and Transfer-Encoding");
  // Checked once all headers are read. A chunked request has length 0 here; its chunks are checked
  // against the cap as they come.
  if (content_length_ > limits_.max_body_bytes) return refuse(413, "the request body is too large");
  // HTTP/1.0 stays open only when keep-alive is named and close is not; HTTP/1.1 stays open unless
  // close is named.
  request_.keep_alive = http10 ? (keep && !close) : !close;

  // Transfer-Encoding decides the phase first. With neither header, or with Content-Length 0, the
  // request is done at its head.
  if (has_coding) {
    phase_ = Phase::chunk_size;
  } else if (content_length_ > 0) {
    // At most kFirstBodyRoom is reserved up front: 65536 bytes for an announced 1 MiB body.
    request_.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(content_length_, kFirstBodyRoom)));
    phase_ = Phase::body;
  } else {
    phase_ = Phase::done;
  }
  // Here incomplete only means the head passed; consume_head turns a done phase into complete.
  return Status::incomplete;
}

RequestParser::Status RequestParser::consume_chunks(std::string& input) {
  while (true) {
    switch (phase_) {
      case Phase::chunk_size: {
        const auto newline = input.find('\n');
        if (newline == std::string::npos) {
          // A size line longer than longest_chunk_line is refused whether or not its LF has come.
          if (input.size() > longest_chunk_line(limits_)) return refuse(400, "malformed chunk size");
          return Status::incomplete;
        }
        if (newline + 1 > longest_chunk_line(limits_)) return refuse(400, "malformed chunk size");
        // Size lines count toward trailer_bytes_, so a body in many tiny chunks reaches the head
        // cap: with 64 KiB, about 21845 lines of "1\r\n".
        trailer_bytes_ += newline + 1;
        if (trailer_bytes_ > limits_.max_header_bytes) return refuse(400, "too many chunks");
        std::string_view line(input.data(), newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Extensions may hold no control byte but HTAB. They are then cut off at ';' and ignored.
        if (holds_control(line, true)) return refuse(400, "malformed chunk extension");
        line = trim(line.substr(0, line.find(';')));
        if (line.empty()) return refuse(400, "malformed chunk size");
        std::uint64_t size = 0;
        for (const char c : line) {
          const int digit = hex_value(c);
          if (digit < 0) return refuse(400, "malformed chunk size");
          // A running size already past the cap is refused before another digit multiplies it by
          // 16.
          if (size > limits_.max_body_bytes) return refuse(413, "the request body is too large");
          size = size * 16 + static_cast<std::uint64_t>(digit);
        }
        input.erase(0, newline + 1);
        // The cap applies to the sum of all chunks, not to each chunk alone.
        if (request_.body.size() + size > limits_.max_body_bytes) return refuse(413, "the request body is too large");
        chunk_left_ = size;
        // A zero-size chunk is the last; what follows it is trailers.
        phase_ = size == 0 ? Phase::trailers : Phase::chunk_data;
        break;
      }
      case Phase::chunk_data: {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, input.size()));
        make_body_room(take);
        request_.body.append(input, 0, take);
        input.erase(0, take);
        chunk_left_ -= take;
        // For a partial chunk, chunk_left_ keeps how much is still owed for the next call.
        if (chunk_left_ > 0) return Status::incomplete;
        phase_ = Phase::chunk_end;
        break;
      }
      case Phase::chunk_end: {
        // CRLF or a bare LF may follow chunk data, and a lone CR waits for its LF. Anything else
        // means the chunk ran past its announced size.
        if (input.starts_with("\r\n")) {
          input.erase(0, 2);
        } else if (input.starts_with('\n')) {
          input.erase(0, 1);
        } else if (input.empty() || input == "\r") {
          return Status::incomplete;
        } else {
          return refuse(400, "malformed chunk");
        }
        phase_ = Phase::chunk_size;
        break;
      }
      case Phase::trailers: {
        const auto newline = input.find('\n');
        if (newline == std::string::npos) {
          if (trailer_bytes_ + input.size() > limits_.max_header_bytes) return refuse(431, "the request trailers are too large");
          return Status::incomplete;
        }
        trailer_bytes_ += newline + 1;
        if (trailer_bytes_ > limits_.max_header_bytes) return refuse(431, "the request trailers are too large");
        // An empty line, with or without its CR, ends the trailers and the request.
        const bool last = newline == 0 || (newline == 1 && input[0] == '\r');
        // Trailer fields are checked for form but not kept in the request.
        if (!last && !read_field(std::string_view(input.data(), newline))) return refuse(400, "malformed trailer line");
        input.erase(0, newline + 1);
        if (last) {
          phase_ = Phase::done;
          return Status::complete;
        }
        break;
      }
      case Phase::done:
        return Status::complete;
      default:
        return Status::refused;
    }
  }
}

}  // namespace quorvane::webdriver
