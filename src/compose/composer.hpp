#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "catalog/model.hpp"
#include "compose/compose_result.hpp"
#include "query/parsed_query.hpp"

namespace quorvane {

// Parses the query, then composes it; a parse error is returned unchanged.
Result<ComposeResult> compose_from_query(const PromptCatalog& catalog, std::string_view query);

// Tests the subject row and every module reference against the catalog's ranges before any
// lookup, then looks everything up and builds the prompt and the canonical query.
Result<ComposeResult> compose_prompt(const PromptCatalog& catalog, const ParsedQuery& query);

}  // namespace quorvane
