/*
 * Checks what `check_load_result` promises about a workbook load. On success it walks the subjects
 * and then each module kind's entries, checking keys and required texts. It gathers every text
 * into one JSON array, whose dump throws on invalid UTF-8. On failure it checks the error's kind
 * and message and that it serializes. Every check aborts the run through `require`.
 */
#include "support/catalog_check.hpp"

#include <nlohmann/json.hpp>

#include "support/fuzz_check.hpp"

namespace quorvane::fuzz {

namespace {

void check_entries(const PromptCatalog& catalog) {
  nlohmann::json texts = nlohmann::json::array();
  require(!catalog.subjects().empty(), "a catalog has subjects");
  for (const auto& [row, subject] : catalog.subjects()) {
    require(subject.row == row, "a subject sits under its row");
    require(row >= 1, "sheet rows count from 1");
    require(!subject.name.empty() && !subject.body.empty(), "a subject has a name and a body");
    texts.push_back(subject.name);
    texts.push_back(subject.body);
  }
  // Status is gathered for the UTF-8 check but may be empty.
  for (const auto kind : kModuleKinds) {
    for (const auto& [key, entry] : catalog.modules(kind)) {
      require(entry.level == key.level && entry.index == key.index, "an entry sits under its own key");
      require(!entry.name.empty() && !entry.prompt.empty(), "an entry has a name and a prompt");
      texts.push_back(entry.name);
      texts.push_back(entry.status);
      texts.push_back(entry.prompt);
    }
  }
  // nlohmann's dump throws a type error on invalid UTF-8; turning it into a failed `require` makes
  // the input a finding.
  try {
    (void)texts.dump();
  } catch (const nlohmann::json::exception&) {
    require(false, "catalog texts are valid UTF-8");
  }
}

}  // namespace

void check_load_result(Result<PromptCatalog>&& loaded) {
  // A loaded catalog skips the error checks entirely.
  if (loaded) return check_entries(*loaded);
  require(loaded.error().is_catalog(), "a workbook failure is a Catalog error");
  require(!loaded.error().message().empty(), "a workbook failure says why");
  require(app_error_to_value(std::move(loaded.error())).has_value(), "a workbook failure can be written as JSON");
}

}  // namespace quorvane::fuzz
