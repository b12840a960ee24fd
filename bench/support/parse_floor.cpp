/*
 * Opens the workbook as a zip archive with libzip and streams a fixed list of parts through expat
 * handlers that do nothing. It throws when a part other than the shared strings is missing, or
 * when a part cannot be inflated or parsed. Each parser and each open part is released, and the
 * archive discarded, before any throw and at the end.
 */
#include "support/parse_floor.hpp"

#include <expat.h>
#include <zip.h>

#include <stdexcept>
#include <string>

namespace bench {

namespace {

void XMLCALL ignore_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignore_end(void*, const XML_Char*) {}
void XMLCALL ignore_text(void*, const XML_Char*, int) {}

}  // namespace

void inflate_and_tokenise(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                           "xl/worksheets/sheet3.xml", "xl/worksheets/sheet4.xml", "xl/worksheets/sheet5.xml"}) {
    zip_file_t* file = zip_fopen(archive, part, 0);
    if (!file) {
      // A workbook whose texts are all inline has no shared strings.
      if (std::string(part) == "xl/sharedStrings.xml") continue;
      zip_discard(archive);
      throw std::runtime_error(std::string("missing part ") + part);
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, ignore_start, ignore_end);
    XML_SetCharacterDataHandler(parser, ignore_text);
    bool parsed = true;
    for (;;) {
      // The data is read straight into expat's own 64 KiB buffer, so it is not copied a second
      // time.
      void* buffer = XML_GetBuffer(parser, 1 << 16);
      const zip_int64_t got = zip_fread(file, buffer, 1 << 16);
      // A read of zero bytes is passed to expat as the final call, which closes the document. A
      // read error or a parse error marks the part as unreadable.
      if (got < 0 || XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
        parsed = false;
        break;
      }
      if (got == 0) break;
    }
    XML_ParserFree(parser);
    zip_fclose(file);
    if (!parsed) {
      zip_discard(archive);
      throw std::runtime_error(std::string("cannot read part ") + part);
    }
  }
  zip_discard(archive);
}

}  // namespace bench
