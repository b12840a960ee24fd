#pragma once

#include <string>

#include "compose/compose_result.hpp"

namespace quorvane {

// Compact JSON {"prompt","parts":[{"kind","label","text"}...],"query"}, keys in this order and
// characters outside ASCII written as UTF-8: the reply body of both compose commands. Never fails:
// a byte that is not part of well-formed UTF-8 (which the workbook reader never produces) is written
// as U+FFFD, so the reply is always valid JSON.
std::string serialize_compose_result(ComposeResult&& result);

}  // namespace quorvane
