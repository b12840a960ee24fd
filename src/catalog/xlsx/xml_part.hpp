#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <expat.h>

#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// The name without its namespace prefix: parts written with prefixed elements (x:c) read the same.
inline std::string_view local_name(const char* name) {
  const char* local = name;
  const char* end = name;
  for (; *end != '\0'; ++end) {
    if (*end == ':') local = end + 1;
  }
  return std::string_view(local, static_cast<std::size_t>(end - local));
}

// The value of an attribute by local name, or null.
inline const char* attribute(const char** attributes, std::string_view name) {
  for (; *attributes; attributes += 2) {
    if (local_name(attributes[0]) == name) return attributes[1];
  }
  return nullptr;
}

// The value of an attribute written as an unsigned decimal number, or nothing (absent, or not
// such a number).
inline std::optional<std::uint32_t> number_attribute(const char** attributes, std::string_view name) {
  const char* text = attribute(attributes, name);
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::char_traits<char>::length(text);
  std::uint32_t value = 0;
  const auto result = std::from_chars(text, end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// Base of the streaming part handlers: a handler reports damaged data through fail() and a limit
// reached through refuse() (which refuses the whole workbook); either stops the parser.
class XmlHandler {
 public:
  // Workbook parts nest a dozen levels at most; a limit keeps a part made of millions of open
  // elements from growing the parser's own stack without bound.
  static constexpr int kMaxDepth = 256;

  // The names of workbook parts' elements and attributes are under 64 bytes. The parser keeps
  // every distinct name until the part ends, and a name of megabytes costs it far more per byte
  // than text: a longer name than this is refused at once.
  static constexpr std::size_t kMaxNameBytes = 1024;

  // False once the part nests too deeply or names an element or attribute at length (the parser
  // is then stopped).
  bool enter(const char* name, const char** attributes) {
    if (++depth_ > kMaxDepth) {
      refuse("elements nested more than " + std::to_string(kMaxDepth) + " deep");
      return false;
    }
    bool long_name = strnlen(name, kMaxNameBytes + 1) > kMaxNameBytes;
    for (const char** a = attributes; !long_name && *a; a += 2) {
      long_name = strnlen(*a, kMaxNameBytes + 1) > kMaxNameBytes;
    }
    if (!long_name) return true;
    refuse("an element or attribute named in more than " + std::to_string(kMaxNameBytes) + " bytes at line " +
           std::to_string(XML_GetCurrentLineNumber(parser_)));
    return false;
  }
  void leave() { --depth_; }

  void fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
  }
  void refuse(std::string why) {
    if (failure_.empty()) refused_ = true;
    fail(std::move(why));
  }
  const std::string& failure() const { return failure_; }
  bool refused() const { return refused_; }
  void attach(XML_Parser parser) { parser_ = parser; }

 private:
  XML_Parser parser_ = nullptr;
  std::string failure_;
  bool refused_ = false;
  int depth_ = 0;
};

namespace detail {

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

template <class Handler>
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* handler = static_cast<Handler*>(data);
  if (handler->enter(name, attributes)) handler->start(local_name(name), attributes);
}
template <class Handler>
void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* handler = static_cast<Handler*>(data);
  handler->leave();
  handler->end(local_name(name));
}
template <class Handler>
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  auto* handler = static_cast<Handler*>(data);
  handler->text(std::string_view(text, static_cast<std::size_t>(length)));
}
// Workbook parts never carry a document type declaration; refusing it rules out entity expansion.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int);

// A parser whose memory is charged to `budget`, reporting to `handler`.
std::expected<ParserPtr, std::string> make_parser(ZipEntryReader& entry, std::string_view part,
                                                  XmlHandler& handler, MemoryBudget& budget);
std::expected<void, std::string> feed(XML_Parser parser, XmlHandler& handler, ZipEntryReader& entry,
                                      std::string_view part, MemoryBudget& budget);

}  // namespace detail

// Streams one opened part of the archive through expat into `handler`, which provides
// start(local name, attributes), end(local name) and text(chunk). What the parser holds is charged
// to `budget`; running out of it refuses the workbook with the budget's reason. Each chunk's markup
// is charged to the archive's read allowance before the parser sees it (see ZipLimits).
template <class Handler>
std::expected<void, std::string> parse_entry(ZipEntryReader& entry, std::string_view part, Handler& handler,
                                             MemoryBudget& budget) {
  auto parser = detail::make_parser(entry, part, handler, budget);
  if (!parser) return std::unexpected(parser.error());
  XML_SetElementHandler(parser->get(), detail::on_start<Handler>, detail::on_end<Handler>);
  XML_SetCharacterDataHandler(parser->get(), detail::on_text<Handler>);
  return detail::feed(parser->get(), handler, entry, part, budget);
}

// The same for the part named `part`.
template <class Handler>
std::expected<void, std::string> parse_part(ZipArchive& archive, std::string_view part, Handler& handler,
                                            MemoryBudget& budget) {
  auto entry = archive.open_entry(part);
  if (!entry) return std::unexpected(entry.error());
  return parse_entry(*entry, part, handler, budget);
}

}  // namespace quorvane::xlsx
