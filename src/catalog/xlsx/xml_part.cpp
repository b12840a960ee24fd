#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx::detail {

namespace {
constexpr int kChunkBytes = 1 << 16;
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlHandler*>(data)->fail("document type declarations are not allowed");
}

std::expected<ParserPtr, std::string> make_parser(std::string_view part, XmlHandler& handler) {
  ParserPtr parser(XML_ParserCreate(nullptr));
  if (!parser) return std::unexpected(std::string(part) + ": out of memory");
  XML_SetUserData(parser.get(), &handler);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  handler.attach(parser.get());
  return parser;
}

std::expected<void, std::string> feed(XML_Parser parser, XmlHandler& handler, ZipEntryReader& entry,
                                      std::string_view part) {
  const auto failed = [&]() -> std::string {
    if (!handler.failure().empty()) return std::string(part) + ": " + handler.failure();
    return std::string(part) + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser));
  };
  for (;;) {
    void* buffer = XML_GetBuffer(parser, kChunkBytes);
    if (!buffer) return std::unexpected(std::string(part) + ": out of memory");
    const auto got = entry.read(static_cast<char*>(buffer), kChunkBytes);
    if (!got) return std::unexpected(got.error());
    const bool last = *got == 0;
    if (XML_ParseBuffer(parser, static_cast<int>(*got), last) != XML_STATUS_OK) return std::unexpected(failed());
    if (!handler.failure().empty()) return std::unexpected(failed());
    if (last) return {};
  }
}

}  // namespace quorvane::xlsx::detail
