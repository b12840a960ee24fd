#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "query/parsed_query.hpp"

namespace quorvane {

// Reads "7 1lvl5 2lvl3 1lvl4" or "7 1/5 2/3 1/4": a subject row, then one to four module tokens
// taken as Outfit, Pose, Action and Scene. Consults no catalog; every refusal is an InvalidInput.
// Tokens are quoted in messages as typed; a byte that is not part of well-formed UTF-8 is quoted as
// U+FFFD, so every error can be written as a JSON record.
Result<ParsedQuery> parse_query(std::string_view query);

// The (level, index) of a well-formed token whose two digit runs are given; `token` is only quoted.
Result<std::pair<std::uint8_t, std::uint8_t>> parse_module_token(std::string_view level_digits,
                                                                 std::string_view index_digits,
                                                                 std::string_view token);

}  // namespace quorvane
