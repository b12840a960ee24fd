/*
 * Reads a typed query without consulting the catalog. The text is split at Unicode White_Space,
 * keeping views of the first tokens while counting all of them. The subject token is checked
 * first, then the module count, then each module token in order, and the first problem is
 * returned. A module token is split around "lvl" (matched case-insensitively) or "/". Its two
 * digit runs are read with a limit of 255 and must not be 0.
 */
#include "query/parse_query.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "query/utf8_text.hpp"

namespace quorvane {

namespace {

// Enough to hold the subject token and every module token a valid query can have; the tokens
// beyond are only counted.
constexpr std::size_t kKeptTokens = 1 + MAX_MODULE_TOKENS;

// `kept` holds views into the query text, so that text must outlive the Tokens; `count` includes
// tokens that did not fit.
struct Tokens {
  std::array<std::string_view, kKeptTokens> kept{};
  std::size_t count = 0;
};

// '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool is_ascii_whitespace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Length of the White_Space character at `pos`, 0 if none; ASCII is decided here, the rest decoded.
std::size_t separator_length_at(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80u) return is_ascii_whitespace(byte) ? 1 : 0;
  return whitespace_length_at(text, pos);
}

Tokens split_at_whitespace(std::string_view text) {
  Tokens tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const std::size_t gap = separator_length_at(text, pos)) {
      pos += gap;
      continue;
    }
    const std::size_t begin = pos;
    while (pos < text.size() && separator_length_at(text, pos) == 0) {
      // Steps over a whole UTF-8 character, so the next separator test starts at a character
      // boundary.
      pos += static_cast<unsigned char>(text[pos]) < 0x80u ? 1 : utf8_unit_length_at(text, pos);
    }
    // Extra tokens are counted but not kept, so the "too many" message reports the true count.
    if (tokens.count < kKeptTokens) tokens.kept[tokens.count] = text.substr(begin, pos - begin);
    ++tokens.count;
  }
  return tokens;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

// Plain decimal of ASCII digits, any number of leading zeros; nothing when above `limit`.
std::optional<std::uint32_t> read_decimal(std::string_view digits, std::uint32_t limit) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The token between backticks as typed. Bytes that are not UTF-8 (which the page cannot send) are
// shown as U+FFFD so the error can still be written into its JSON record.
std::string quoted(std::string_view token) { return '`' + with_invalid_utf8_replaced(token) + '`'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower_copy(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

// The first position where `token`, lower-cased, holds `lowercase_part`. Compares as it goes, so
// no lower-cased copy is made on the accepting path.
std::size_t find_lowered(std::string_view token, std::string_view lowercase_part) {
  if (token.size() < lowercase_part.size()) return std::string_view::npos;
  for (std::size_t at = 0; at + lowercase_part.size() <= token.size(); ++at) {
    std::size_t matched = 0;
    while (matched < lowercase_part.size() && ascii_lower(token[at + matched]) == lowercase_part[matched]) ++matched;
    if (matched == lowercase_part.size()) return at;
  }
  return std::string_view::npos;
}

// The two digit runs around the first occurrence of `separator`, when both are non-empty digits.
// Digits are unchanged by lower-casing, so the runs are taken from the token as typed.
std::optional<std::pair<std::string_view, std::string_view>> split_digits_around(std::string_view token,
                                                                                  std::string_view separator) {
  const std::size_t at = find_lowered(token, separator);
  // at == 0 means no digits before the separator, and the second test means none after, as in
  // "lvl5" or "1lvl".
  if (at == std::string_view::npos || at == 0 || at + separator.size() >= token.size()) return std::nullopt;
  const std::string_view before = token.substr(0, at);
  const std::string_view after = token.substr(at + separator.size());
  if (!all_digits(before) || !all_digits(after)) return std::nullopt;
  return std::pair{before, after};
}

std::optional<std::string> malformed_module_suggestion(std::string_view lowered) {
  const auto contains = [&](std::string_view part) { return lowered.find(part) != std::string_view::npos; };
  if (contains("level")) return "use NlvlM or N/M (e.g. 1lvl5 or 1/5), not `level`";
  // Catches forms such as "1lv5".
  if (contains("lv") && !contains("lvl")) return "did you mean NlvlM or N/M? (e.g. 1lvl5 or 1/5)";
  if (lowered.size() >= 3 && lowered.starts_with("lvl")) return "put the level number first, e.g. 1lvl5 or 1/5";
  return std::nullopt;
}

Result<ModuleRef> parse_module(std::string_view token, ModuleKind slot) {
  // "lvl" is tried first; "1/5" does not match it and is then split at "/".
  auto digits = split_digits_around(token, "lvl");
  if (!digits) digits = split_digits_around(token, "/");
  if (!digits) {
    return std::unexpected(AppError::invalid(
        "malformed_module", "malformed module " + quoted(token) + " \u2014 expected NlvlM or N/M (e.g. 1lvl5 or 1/5)",
        malformed_module_suggestion(ascii_lower_copy(token))));
  }
  const auto numbers = parse_module_token(digits->first, digits->second, token);
  if (!numbers) return std::unexpected(numbers.error());
  return ModuleRef{slot, numbers->first, numbers->second};
}

}  // namespace

Result<std::pair<std::uint8_t, std::uint8_t>> parse_module_token(std::string_view level_digits,
                                                                 std::string_view index_digits,
                                                                 std::string_view token) {
  // Both runs are read before the zero tests. So "0lvl300" reports an invalid index, not a zero
  // level.
  const auto level = read_decimal(level_digits, 255);
  if (!level) return std::unexpected(invalid_input_owned("level_invalid", "invalid level in " + quoted(token)));
  const auto index = read_decimal(index_digits, 255);
  if (!index) return std::unexpected(invalid_input_owned("index_invalid", "invalid index in " + quoted(token)));
  if (*level == 0) {
    return std::unexpected(
        invalid_input_owned("level_out_of_range", "level in " + quoted(token) + " must be >= 1 (got 0)"));
  }
  if (*index == 0) {
    return std::unexpected(
        invalid_input_owned("index_out_of_range", "index in " + quoted(token) + " must be >= 1 (got 0)"));
  }
  // Both values are at most 255 here, so the casts keep them whole.
  return std::pair{static_cast<std::uint8_t>(*level), static_cast<std::uint8_t>(*index)};
}

Result<ParsedQuery> parse_query(std::string_view query) {
  const Tokens tokens = split_at_whitespace(query);
  if (tokens.count == 0) {
    return std::unexpected(invalid_input(
        "empty", "query is empty \u2014 expected e.g. `7 1lvl5 2lvl3 1lvl4` or `7 1/5 2/3 1/4`"));
  }

  const std::string_view subject = tokens.kept[0];
  // The token is never empty, so this rejects exactly the tokens that contain a non-digit.
  if (!all_digits(subject)) {
    return std::unexpected(
        invalid_input_owned("unknown_keyword", "expected a subject row number, got " + quoted(subject)));
  }
  // Only overflow fails here: "4294967296" exceeds UINT32_MAX.
  const auto row = read_decimal(subject, UINT32_MAX);
  if (!row) {
    return std::unexpected(
        invalid_input_owned("subject_row_invalid", "subject row must be an integer, got " + quoted(subject)));
  }
  if (*row < MIN_SUBJECT_ROW) {
    return std::unexpected(invalid_input_owned(
        "subject_row_invalid", "subject row must be >= 2 (Excel data rows), got " + std::to_string(*row)));
  }

  const std::size_t module_count = tokens.count - 1;
  if (module_count == 0) {
    return std::unexpected(invalid_input(
        "missing_modules", "add at least one module token like `1lvl5` or `1/5` (Outfit), then Pose/Action/Scene"));
  }
  // Tested before any module token is parsed, so too many tokens is reported even when one of them
  // is malformed.
  if (module_count > MAX_MODULE_TOKENS) {
    return std::unexpected(invalid_input_owned(
        "too_many_modules",
        "expected at most 4 module tokens (Outfit Pose Action Scene), got " + std::to_string(module_count)));
  }

  ParsedQuery parsed{*row, {}};
  parsed.modules.reserve(module_count);
  for (std::size_t position = 0; position < module_count; ++position) {
    // The count test above keeps position + 1 inside `kept`, and the position picks the kind, so
    // the first module token is Outfit.
    auto module = parse_module(tokens.kept[position + 1], kModuleKinds[position]);
    if (!module) return std::unexpected(std::move(module.error()));
    parsed.modules.push_back(*module);
  }
  return parsed;
}

}  // namespace quorvane
