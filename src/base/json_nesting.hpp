#pragma once

#include <string_view>

namespace quorvane {

// Whether JSON text opens more than `limit` arrays and objects inside one another. Outside input
// is checked with this before it is parsed: the JSON library reads and writes nesting by
// recursion, one level a call.
bool json_nests_deeper_than(std::string_view text, int limit);

}  // namespace quorvane
