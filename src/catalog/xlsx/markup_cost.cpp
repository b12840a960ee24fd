#include "catalog/xlsx/markup_cost.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quorvane::xlsx {

namespace {

// The first byte in [p, end) that is one of a, b, c and d, or end. Sixteen bytes at a time: text
// goes on for megabytes between the bytes looked for, and this pass must cost little beside
// the parser's own.
const char* find_any(const char* p, const char* end, char a, char b, char c, char d) {
  using Block = char __attribute__((vector_size(16)));
  while (end - p >= 16) {
    Block block;
    std::memcpy(&block, p, sizeof block);
    const auto hits = (block == a) | (block == b) | (block == c) | (block == d);
    std::array<std::uint64_t, 2> words;
    static_assert(sizeof hits == sizeof words);
    std::memcpy(words.data(), &hits, sizeof words);
    for (std::size_t half = 0; half < words.size(); ++half) {
      if (words[half] == 0) continue;
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(words[half])
                                                                  : std::countl_zero(words[half]);
      return p + half * 8 + static_cast<std::size_t>(bit / 8);
    }
    p += 16;
  }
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

}  // namespace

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

void MarkupScanner::scan_narrow(const char* p, const char* end, MarkupCounts& counts) {
  const auto line_break = [&](char c) {
    if (c == '\r' || !after_cr_) ++counts.line_breaks;
    after_cr_ = c == '\r';
  };
  while (p != end) {
    switch (state_) {
      case State::Text: {
        const char* hit = find_any(p, end, '<', '&', '\n', '\r');
        if (hit != p) after_cr_ = false;
        if (hit == end) return;
        p = hit + 1;
        if (*hit == '<' || *hit == '&') {
          after_cr_ = false;
          if (*hit == '<') {
            state_ = State::Open;
          } else {
            ++counts.references;
          }
        } else {
          line_break(*hit);
        }
        break;
      }
      case State::Open:
        if (*p != '/') ++counts.tags;
        if (*p == '!') {
          ++p;
          state_ = State::Bang;
        } else if (*p == '?') {
          ++p;
          closing_ = 0;
          state_ = State::Instruction;
        } else {
          state_ = State::Tag;  // a start or end tag
        }
        break;
      case State::Bang:
        if (*p == '-') {
          ++p;
          state_ = State::CommentOpen;
        } else if (*p == '[') {
          ++p;
          closing_ = 0;
          state_ = State::Cdata;
        } else {
          state_ = State::Tag;  // a declaration: quoted values and '>' as in a tag
        }
        break;
      case State::CommentOpen:
        if (*p == '-') ++p;
        closing_ = 0;
        state_ = State::Comment;
        break;
      case State::Comment:
      case State::Instruction: {
        // A comment ends at "-->", an instruction at "?>"; their line breaks cost as in text.
        const bool comment = state_ == State::Comment;
        const char* hit = find_any(p, end, '>', '\n', '\r', '>');
        if (hit != p) after_cr_ = false;
        const int run = closing_run(p, hit, comment ? '-' : '?', closing_);
        if (hit == end) {
          closing_ = run;
          return;
        }
        p = hit + 1;
        closing_ = 0;
        if (*hit != '>') {
          line_break(*hit);
        } else {
          after_cr_ = false;
          if (run >= (comment ? 2 : 1)) state_ = State::Text;
        }
        break;
      }
      case State::Cdata: {
        // Ends at "]]>". The parser hands over its line breaks, and each ']' in it, one by one.
        const char* hit = find_any(p, end, ']', '>', '\n', '\r');
        if (hit != p) {
          after_cr_ = false;
          closing_ = 0;
        }
        if (hit == end) return;
        p = hit + 1;
        if (*hit == ']') {
          ++counts.line_breaks;
          after_cr_ = false;
          closing_ = std::min(closing_ + 1, 2);
        } else if (*hit == '>') {
          after_cr_ = false;
          if (closing_ == 2) state_ = State::Text;
          closing_ = 0;
        } else {
          line_break(*hit);
          closing_ = 0;
        }
        break;
      }
      case State::Tag: {
        const char* hit = find_any(p, end, '"', '\'', '=', '>');
        if (hit == end) return;
        p = hit + 1;
        if (*hit == '=') {
          ++counts.attributes;
        } else if (*hit == '>') {
          state_ = State::Text;
        } else {
          quote_ = *hit;
          state_ = State::Value;
        }
        break;
      }
      case State::Value: {
        const char* hit = find_any(p, end, quote_, '&', quote_, quote_);
        counts.attribute_value_bytes += static_cast<std::uint64_t>(hit - p);
        if (hit == end) return;
        p = hit + 1;
        if (*hit == '&') {
          ++counts.references;
          ++counts.attribute_value_bytes;
        } else {
          state_ = State::Tag;
        }
        break;
      }
    }
  }
}

}  // namespace quorvane::xlsx
