#pragma once
// What parsing a part costs beside its bytes, priced from the bytes themselves before the parser
// sees them: the price depends on what the text makes the parser do, never on which of its
// callbacks a reader listens to.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::xlsx {

// What one stretch of a part holds that parsing pays for beside its bytes.
struct MarkupCounts {
  // Each '<' but those of end tags: a start tag, a comment, a processing instruction, a CDATA
  // section, a declaration. An end tag closes what a start tag opened, and is paid with it.
  std::uint64_t tags = 0;
  // Each '&': a character or entity reference, in text or in an attribute value.
  std::uint64_t references = 0;
  // Each '=' inside a tag.
  std::uint64_t attributes = 0;
  // Each byte of a tag from its '<' up to its '>' but the bytes of its attribute values.
  std::uint64_t tag_bytes = 0;
  std::uint64_t attribute_value_bytes = 0;
  // In text, comments, processing instructions and CDATA sections (CR LF is one), and each ']' in
  // a CDATA section, which the parser hands over on its own as it does a line.
  std::uint64_t line_breaks = 0;
};

// Scans a part chunk by chunk in one pass, carrying what the last chunk left open (a tag, an
// attribute value and its quote, a comment, a processing instruction, a CDATA section) into the
// next. Plain markup (text, tags, values quoted with '"', references) is counted 64 bytes at a
// time from masks of where its bytes stand, the rest byte by byte, to the same counts. A part in
// UTF-16 (expat reads it too) is scanned by code units.
class MarkupScanner {
 public:
  // Counts `chunk`, the bytes of the part that follow those scanned so far.
  MarkupCounts scan(std::string_view chunk);

 private:
  enum class State : std::uint8_t { Text, Open, Bang, CommentOpen, Comment, Cdata, Instruction, Tag, Value };
  enum class Encoding : std::uint8_t { Unknown, Narrow, Utf16Little, Utf16Big };

  void scan_narrow(const char* begin, const char* end, MarkupCounts& counts);
  // Counts 64 bytes of plain markup at once (reading the byte after them), from `state`, which it
  // moves on; false, changing nothing, when they hold anything else.
  bool scan_plain_block(const char* block, MarkupCounts& counts, State& state) const;
  void scan_wide(std::string_view chunk, MarkupCounts& counts);

  Encoding encoding_ = Encoding::Unknown;
  State state_ = State::Text;
  char quote_ = 0;
  // How many of the bytes just before the scan position would close a comment ("--"), a CDATA
  // section ("]]") or an instruction ("?"), up to two.
  int closing_ = 0;
  bool after_cr_ = false;  // the last byte of text was a CR: an LF right after it ends the same line
  // A byte held for the next chunk: the part's first, until a second tells the encoding, or the
  // first half of a UTF-16 code unit split between chunks.
  bool odd_byte_held_ = false;
  char odd_byte_ = 0;
};

}  // namespace quorvane::xlsx
