// The query parser over arbitrary bytes. Besides staying within memory and defined behaviour, it
// must refuse with an InvalidInput whose record can be written as JSON, and what it accepts must
// read back the same from its canonical text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "query/parse_query.hpp"
#include "support/fuzz_check.hpp"

namespace {

using quorvane::fuzz::require;

std::string canonical_text(const quorvane::ParsedQuery& query) {
  std::string text = std::to_string(query.subject_row);
  for (const auto& module : query.modules) {
    text += ' ' + std::to_string(module.level) + '/' + std::to_string(module.index);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quorvane::parse_query(text);
  if (!parsed) {
    require(!parsed.error().is_catalog(), "a refused query is an InvalidInput");
    require(!parsed.error().code().empty() && !parsed.error().message().empty(), "a refusal has a code and a text");
    require(quorvane::app_error_to_value(std::move(parsed.error())).has_value(),
            "a refusal can be written as a JSON record");
    return 0;
  }
  require(parsed->subject_row >= quorvane::MIN_SUBJECT_ROW, "the subject row is a data row");
  require(!parsed->modules.empty() && parsed->modules.size() <= quorvane::MAX_MODULE_TOKENS,
          "one to four module tokens");
  for (std::size_t position = 0; position < parsed->modules.size(); ++position) {
    const auto& module = parsed->modules[position];
    require(module.slot == quorvane::kModuleKinds[position], "module kinds follow the token order");
    require(module.level >= 1 && module.index >= 1, "levels and indexes start at 1");
  }
  const auto again = quorvane::parse_query(canonical_text(*parsed));
  require(again && *again == *parsed, "the canonical text reads back as the same query");
  return 0;
}
