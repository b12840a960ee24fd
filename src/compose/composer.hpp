#pragma once

#include <string>
#include <string_view>

#include "catalog/app_error.hpp"
#include "catalog/model.hpp"
#include "compose/compose_result.hpp"
#include "query/parsed_query.hpp"

namespace quorvane {

// Parses the query, then composes it; a parse error is returned unchanged.
Result<ComposeResult> compose_from_query(const PromptCatalog& catalog, std::string_view query);

// Tests the subject row and every module reference against the catalog's ranges before any
// lookup, then looks everything up and builds the prompt and the canonical query.
Result<ComposeResult> compose_prompt(const PromptCatalog& catalog, const ParsedQuery& query);

// Compact JSON {"prompt","parts":[{"kind","label","text"}...],"query"}, keys in this order and
// characters outside ASCII written as UTF-8. Never fails: a byte sequence that is not valid UTF-8
// (which the workbook reader never produces) is written as U+FFFD so the reply is always valid JSON.
std::string serialize_compose_result(ComposeResult&& result);

}  // namespace quorvane
