#include "catalog/xlsx/markup_cost.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::xlsx {

namespace {

// The first byte in [p, end) that is one of a, b, c and d, or end. Sixteen bytes at a time where
// the processor has the instructions for it: text goes on for megabytes between the bytes looked
// for, and this pass must cost little beside the parser's own.
const char* find_any(const char* p, const char* end, char a, char b, char c, char d) {
  // In markup the next such byte is most often a few bytes on: those are looked at one by one.
  for (const char* near = p + std::min<std::ptrdiff_t>(end - p, 8); p != near; ++p) {
    if (*p == a || *p == b || *p == c || *p == d) return p;
  }
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    const __m128i vd = _mm_set1_epi8(d);
    for (; end - p >= 16; p += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)),
                                        _mm_or_si128(_mm_cmpeq_epi8(block, vc), _mm_cmpeq_epi8(block, vd)));
      if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
        return p + std::countr_zero(static_cast<unsigned>(mask));
      }
    }
  }
#endif
  for (; p != end; ++p) {
    if (*p == a || *p == b || *p == c || *p == d) return p;
  }
  return end;
}

// How many bytes `c` end [begin, end), up to two, going on with `before` (the count that ended the
// bytes before `begin`) when all of them are.
int closing_run(const char* begin, const char* end, char c, int before) {
  int run = 0;
  for (const char* q = end; q != begin && run < 2; --q) {
    if (q[-1] != c) return run;
    ++run;
  }
  return std::min(2, run + before);
}

// Sixty-four bytes, and where in them a byte stands: bit i for byte i.
class Block {
 public:
  explicit Block(const char* bytes) {
#if defined(__SSE2__)
    for (std::size_t i = 0; i < 4; ++i) lanes_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
#else
    std::memcpy(bytes_, bytes, sizeof bytes_);
#endif
  }

  // Whether any byte is one of a, b, c and d.
  bool holds_any(char a, char b, char c, char d) const {
#if defined(__SSE2__)
    const __m128i wa = _mm_set1_epi8(a);
    const __m128i wb = _mm_set1_epi8(b);
    const __m128i wc = _mm_set1_epi8(c);
    const __m128i wd = _mm_set1_epi8(d);
    __m128i hits = _mm_setzero_si128();
    for (std::size_t i = 0; i < 4; ++i) {
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(lanes_[i], wa), _mm_cmpeq_epi8(lanes_[i], wb)),
                                             _mm_or_si128(_mm_cmpeq_epi8(lanes_[i], wc), _mm_cmpeq_epi8(lanes_[i], wd))));
    }
    return _mm_movemask_epi8(hits) != 0;
#else
    return (where(a) | where(b) | where(c) | where(d)) != 0;
#endif
  }

  std::uint64_t where(char c) const {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (std::size_t i = 0; i < 4; ++i) {
      const auto lane = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes_[i], wanted)));
      mask |= static_cast<std::uint64_t>(lane) << (16 * i);
    }
#else
    for (std::size_t i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(bytes_[i] == c) << i;
#endif
    return mask;
  }

 private:
#if defined(__SSE2__)
  __m128i lanes_[4];
#else
  char bytes_[64];
#endif
};

// Bit i set when an odd number of bits 0 to i are.
std::uint64_t prefix_xor(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

}  // namespace

bool MarkupScanner::scan_plain_block(const char* block, MarkupCounts& counts, State& state) const {
  const Block bytes(block);
  // Most of a prompt's text: nothing to count, whatever else it holds.
  if (state == State::Text && !bytes.holds_any('<', '&', '\n', '\r')) return true;
  const std::uint64_t lt = bytes.where('<');
  const std::uint64_t amp = bytes.where('&');
  const std::uint64_t lf = bytes.where('\n');
  const std::uint64_t cr = bytes.where('\r');
  const std::uint64_t gt = bytes.where('>');
  const std::uint64_t dq = bytes.where('"');
  // What a '<' opens is told by the byte after it: for the last '<', the next block's first byte.
  const char next = block[64];
  const std::uint64_t before_slash = (bytes.where('/') >> 1) | (static_cast<std::uint64_t>(next == '/') << 63);
  const std::uint64_t before_bang_or_question = ((bytes.where('!') | bytes.where('?')) >> 1) |
                                                (static_cast<std::uint64_t>(next == '!' || next == '?') << 63);
  // Comments, instructions, CDATA sections and declarations, values quoted with "'" and CRs are
  // left to the byte-by-byte pass.
  if (cr != 0 || (lt & before_bang_or_question) != 0 || bytes.where('\'') != 0) return false;
  const std::uint64_t starts_in_value = state == State::Value ? ~std::uint64_t{0} : 0;
  const std::uint64_t starts_in_tag = state == State::Text ? 0 : ~std::uint64_t{0};
  // From an opening quote to its closing one, and from a '<' to the '>' that ends its tag.
  const std::uint64_t in_value = prefix_xor(dq) ^ starts_in_value;
  const std::uint64_t tag_ends = gt & ~in_value;
  const std::uint64_t in_tag = prefix_xor(lt | tag_ends) ^ starts_in_tag;
  const std::uint64_t in_tag_before = (in_tag << 1) | (starts_in_tag & 1);
  // Read so only when tags open in text and close in tags and quotes stand in tags alone: a '>'
  // or a '"' in text is told apart byte by byte.
  if ((lt & in_tag_before) != 0 || (tag_ends & ~in_tag_before) != 0 || (dq & ~in_tag) != 0) return false;
  counts.tags += static_cast<std::uint64_t>(std::popcount(lt & ~before_slash));
  counts.references += static_cast<std::uint64_t>(std::popcount(amp));
  counts.attributes += static_cast<std::uint64_t>(std::popcount(bytes.where('=') & in_tag & ~in_value));
  const std::uint64_t value_bytes = in_value & ~dq;
  counts.tag_bytes += static_cast<std::uint64_t>(std::popcount(in_tag & ~value_bytes));
  counts.attribute_value_bytes += static_cast<std::uint64_t>(std::popcount(value_bytes));
  counts.line_breaks += static_cast<std::uint64_t>(std::popcount(lf & ~in_tag));
  state = (in_value >> 63) != 0 ? State::Value : (in_tag >> 63) != 0 ? State::Tag : State::Text;
  return true;
}

MarkupCounts MarkupScanner::scan(std::string_view chunk) {
  MarkupCounts counts;
  if (encoding_ == Encoding::Unknown) {
    // As the parser tells UTF-16 from the first two bytes: a byte order mark, or '<' and a zero.
    if (!odd_byte_held_ && chunk.size() == 1) {
      odd_byte_ = chunk[0];
      odd_byte_held_ = true;
      return counts;
    }
    if (!chunk.empty()) {
      const std::array<char, 2> first = {odd_byte_held_ ? odd_byte_ : chunk[0], odd_byte_held_ ? chunk[0] : chunk[1]};
      const std::string_view head(first.data(), first.size());
      if (head == "\xFF\xFE" || head == std::string_view("<\0", 2)) {
        encoding_ = Encoding::Utf16Little;
      } else if (head == "\xFE\xFF" || head == std::string_view("\0<", 2)) {
        encoding_ = Encoding::Utf16Big;
      }
    }
    if (encoding_ == Encoding::Unknown) {
      if (chunk.empty() && !odd_byte_held_) return counts;
      encoding_ = Encoding::Narrow;
      if (odd_byte_held_) {
        odd_byte_held_ = false;
        scan_narrow(&odd_byte_, &odd_byte_ + 1, counts);
      }
    }
  }
  if (encoding_ == Encoding::Narrow) {
    scan_narrow(chunk.data(), chunk.data() + chunk.size(), counts);
  } else {
    scan_wide(chunk, counts);
  }
  return counts;
}

void MarkupScanner::scan_wide(std::string_view chunk, MarkupCounts& counts) {
  // Each code unit becomes one byte: itself when ASCII, else a byte that is no markup. An
  // attribute value's length is then counted in code units.
  std::array<char, 4096> narrow;
  std::size_t filled = 0;
  const auto take = [&](char first, char second) {
    const auto low = static_cast<unsigned char>(encoding_ == Encoding::Utf16Little ? first : second);
    const auto high = static_cast<unsigned char>(encoding_ == Encoding::Utf16Little ? second : first);
    narrow[filled++] = high == 0 && low < 0x80 ? static_cast<char>(low) : 'x';
    if (filled == narrow.size()) {
      scan_narrow(narrow.data(), narrow.data() + filled, counts);
      filled = 0;
    }
  };
  std::size_t at = 0;
  if (odd_byte_held_ && !chunk.empty()) {
    take(odd_byte_, chunk[0]);
    odd_byte_held_ = false;
    at = 1;
  }
  for (; at + 1 < chunk.size(); at += 2) take(chunk[at], chunk[at + 1]);
  if (at < chunk.size()) {
    odd_byte_ = chunk[at];
    odd_byte_held_ = true;
  }
  scan_narrow(narrow.data(), narrow.data() + filled, counts);
}

void MarkupScanner::scan_narrow(const char* p, const char* end, MarkupCounts& total) {
  // Counted in locals, which the compiler may keep in registers: members it must store before
  // each byte it reads, which might be one of them.
  MarkupCounts counts;
  State state = state_;
  bool after_cr = after_cr_;
  const auto line_break = [&](char c) {
    if (c == '\r' || !after_cr) ++counts.line_breaks;
    after_cr = c == '\r';
  };
  // Where the byte-by-byte pass goes on to after a block that was not plain.
  const char* by_byte_until = p;
  while (p != end) {
    if (end - p > 64 && p >= by_byte_until && !after_cr &&
        (state == State::Text || state == State::Tag || (state == State::Value && quote_ == '"'))) {
      if (scan_plain_block(p, counts, state)) {
        if (state == State::Value) quote_ = '"';
        p += 64;
        continue;
      }
      by_byte_until = p + 64;
    }
    switch (state) {
      case State::Text: {
        const char* hit = find_any(p, end, '<', '&', '\n', '\r');
        if (hit != p) after_cr = false;
        if (hit == end) {
          p = end;
          break;
        }
        p = hit + 1;
        if (*hit == '<') {
          after_cr = false;
          ++counts.tag_bytes;
          // Most tags are start or end tags, told apart here without going round the loop.
          if (p != end && *p != '!' && *p != '?') {
            if (*p != '/') ++counts.tags;
            state = State::Tag;
          } else {
            state = State::Open;
          }
        } else if (*hit == '&') {
          after_cr = false;
          ++counts.references;
        } else {
          line_break(*hit);
        }
        break;
      }
      case State::Open:
        if (*p != '/') ++counts.tags;
        if (*p == '!') {
          ++p;
          state = State::Bang;
        } else if (*p == '?') {
          ++p;
          closing_ = 0;
          state = State::Instruction;
        } else {
          state = State::Tag;  // a start or end tag
        }
        break;
      case State::Bang:
        if (*p == '-') {
          ++p;
          state = State::CommentOpen;
        } else if (*p == '[') {
          ++p;
          closing_ = 0;
          state = State::Cdata;
        } else {
          state = State::Tag;  // a declaration: quoted values and '>' as in a tag
        }
        break;
      case State::CommentOpen:
        if (*p == '-') ++p;
        closing_ = 0;
        state = State::Comment;
        break;
      case State::Comment:
      case State::Instruction: {
        // A comment ends at "-->", an instruction at "?>"; their line breaks cost as in text.
        const bool comment = state == State::Comment;
        const char* hit = find_any(p, end, '>', '\n', '\r', '>');
        if (hit != p) after_cr = false;
        const int run = closing_run(p, hit, comment ? '-' : '?', closing_);
        if (hit == end) {
          closing_ = run;
          p = end;
          break;
        }
        p = hit + 1;
        closing_ = 0;
        if (*hit != '>') {
          line_break(*hit);
        } else {
          after_cr = false;
          if (run >= (comment ? 2 : 1)) state = State::Text;
        }
        break;
      }
      case State::Cdata: {
        // Ends at "]]>". The parser hands over its line breaks, and each ']' in it, one by one.
        const char* hit = find_any(p, end, ']', '>', '\n', '\r');
        if (hit != p) {
          after_cr = false;
          closing_ = 0;
        }
        if (hit == end) {
          p = end;
          break;
        }
        p = hit + 1;
        if (*hit == ']') {
          ++counts.line_breaks;
          after_cr = false;
          closing_ = std::min(closing_ + 1, 2);
        } else if (*hit == '>') {
          after_cr = false;
          if (closing_ == 2) state = State::Text;
          closing_ = 0;
        } else {
          line_break(*hit);
          closing_ = 0;
        }
        break;
      }
      case State::Tag: {
        // Tags are short: a byte at a time.
        const char* const start = p;
        for (; p != end; ++p) {
          const char c = *p;
          if (c == '=') {
            ++counts.attributes;
          } else if (c == '>') {
            state = State::Text;
            break;
          } else if (c == '"' || c == '\'') {
            quote_ = c;
            state = State::Value;
            break;
          }
        }
        counts.tag_bytes += static_cast<std::uint64_t>(p - start);
        if (p == end) break;
        if (state == State::Value) ++counts.tag_bytes;  // the opening quote
        ++p;
        break;
      }
      case State::Value: {
        const char* const start = p;
        const char quote = quote_;
        while (p != end && *p != quote && *p != '&') ++p;
        counts.attribute_value_bytes += static_cast<std::uint64_t>(p - start);
        if (p == end) break;
        if (*p == '&') {
          ++counts.references;
          ++counts.attribute_value_bytes;
        } else {
          ++counts.tag_bytes;  // the closing quote
          state = State::Tag;
        }
        ++p;
        break;
      }
    }
  }
  total.tags += counts.tags;
  total.references += counts.references;
  total.attributes += counts.attributes;
  total.tag_bytes += counts.tag_bytes;
  total.attribute_value_bytes += counts.attribute_value_bytes;
  total.line_breaks += counts.line_breaks;
  state_ = state;
  after_cr_ = after_cr;
}

}  // namespace quorvane::xlsx
