#include "catalog/xlsx/xml_part.hpp"

#include <algorithm>
#include <cstdint>

#include "catalog/xlsx/markup_cost.hpp"
#include "catalog/xlsx/parser_memory.hpp"

namespace quorvane::xlsx::detail {

namespace {
constexpr std::size_t kChunkBytes = 1 << 16;
// Workbook markup (a tag with its attributes, a comment) stays within kilobytes; character data
// is never held back, however long. A longer token is refused: the parser keeps all of it.
constexpr std::size_t kMaxTokenBytes = 4u << 20;

// The parser could not get memory: the workbook is refused if the budget turned it down.
std::unexpected<std::string> no_memory(ZipEntryReader& entry, std::string_view part, const MemoryBudget& budget) {
  if (budget.exhausted()) return entry.refuse(budget.exceeded());
  return std::unexpected(std::string(part) + ": out of memory");
}

}  // namespace

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlHandler*>(data)->fail("document type declarations are not allowed");
}

std::expected<ParserPtr, std::string> make_parser(ZipEntryReader& entry, std::string_view part,
                                                  XmlHandler& handler, MemoryBudget& budget) {
  const ParserMemoryScope scope(budget);
  ParserPtr parser(XML_ParserCreate_MM(nullptr, &budgeted_parser_memory(), nullptr));
  if (!parser) return no_memory(entry, part, budget);
  XML_SetUserData(parser.get(), &handler);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  handler.attach(parser.get());
  return parser;
}

std::expected<void, std::string> feed(XML_Parser parser, XmlHandler& handler, ZipEntryReader& entry,
                                      std::string_view part, MemoryBudget& budget) {
  const ParserMemoryScope scope(budget);
  const auto failed = [&]() -> std::unexpected<std::string> {
    if (handler.refused()) return entry.refuse(handler.failure());
    if (!handler.failure().empty()) return std::unexpected(std::string(part) + ": " + handler.failure());
    if (XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) return no_memory(entry, part, budget);
    return std::unexpected(std::string(part) + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                           std::to_string(XML_GetCurrentLineNumber(parser)));
  };
  std::uint64_t fed = 0;
  std::size_t chunk = kChunkBytes;
  MarkupScanner markup;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, static_cast<int>(chunk));
    if (!buffer) return no_memory(entry, part, budget);
    const auto got = entry.read(static_cast<char*>(buffer), chunk);
    if (!got) return std::unexpected(got.error());
    // What the chunk makes the parser do is paid for before it does it.
    if (auto charged = entry.charge_markup(markup.scan(std::string_view(static_cast<const char*>(buffer), *got)));
        !charged) {
      return std::unexpected(charged.error());
    }
    const bool last = *got == 0;
    if (XML_ParseBuffer(parser, static_cast<int>(*got), last) != XML_STATUS_OK) return failed();
    if (!handler.failure().empty()) return failed();
    if (last) return {};
    // The parser keeps an unfinished token and scans it again from its start with every chunk;
    // chunks as large as the token keep that linear, and none reaches past the limit unseen.
    fed += *got;
    const XML_Index parsed = XML_GetCurrentByteIndex(parser);
    const std::uint64_t pending = parsed < 0 ? 0 : fed - static_cast<std::uint64_t>(parsed);
    if (pending > kMaxTokenBytes) {
      return entry.refuse("markup longer than " + std::to_string(kMaxTokenBytes >> 20) + " MiB at line " +
                          std::to_string(XML_GetCurrentLineNumber(parser)));
    }
    chunk = std::max<std::size_t>(kChunkBytes, std::min<std::uint64_t>(pending, kMaxTokenBytes + 1 - pending));
  }
}

}  // namespace quorvane::xlsx::detail
