/*
 * Checks parse_query, which turns a subject row number followed by module tokens (NlvlM or N/M,
 * level first) into a ParsedQuery, and parse_module_token, which reads one level/index pair.
 * Accepted queries are compared whole against the expected ParsedQuery. Refused queries are
 * compared against the complete AppError: code, message and suggestion. Malformed UTF-8 must come
 * back as ordinary token text shown with U+FFFD. The resulting error must still convert through
 * app_error_to_value.
 */
#include "query/parse_query.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// The kind of a module comes from its position, not its text: the first token is Outfit, then
// Pose, Action and Scene, so `9/1` in fourth place becomes {S, 9, 1}.
constexpr ModuleKind O = ModuleKind::Outfit, P = ModuleKind::Pose, A = ModuleKind::Action, S = ModuleKind::Scene;

struct Accepted {
  std::string query;
  ParsedQuery expected;
};

// Traces: `  007 01LVL05 ...` drops the surrounding spaces and leading zeros and reads LVL in any
// case. `000255lvl0001` gives level 255 and index 1. 4294967295 is the largest subject row
// accepted; the refusal table shows 4294967296 rejected.
TEST(ParseQuery, AcceptsBothFormsWithLeadingZerosAnyCaseAndEveryWhitespace) {
  // Both spellings of the same three modules must yield this identical list.
  const std::vector<ModuleRef> three = {{O, 1, 5}, {P, 2, 3}, {A, 1, 4}};
  const std::vector<Accepted> cases = {
      {"7 1lvl5 2lvl3 1lvl4", {7, three}},
      {"7 1/5 2/3 1/4", {7, three}},
      {"  007 01LVL05 2/3 1/4 9/1 ", {7, {{O, 1, 5}, {P, 2, 3}, {A, 1, 4}, {S, 9, 1}}}},
      {"7\t1/5\u00A02/3", {7, {{O, 1, 5}, {P, 2, 3}}}},
      {"0000000000007 000255lvl0001", {7, {{O, 255, 1}}}},
      {"4294967295 255/255", {4294967295u, {{O, 255, 255}}}},
      {"2 1Lvl1", {2, {{O, 1, 1}}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_query(c.query);
    // ASSERT stops the loop body before dereferencing a failed result and prints the error for
    // diagnosis.
    ASSERT_TRUE(parsed) << c.query << ": " << fmt_app_error_debug(parsed.error());
    EXPECT_EQ(*parsed, c.expected) << c.query;
  }
}

TEST(ParseQuery, EveryUnicodeWhiteSpaceCharacterSeparatesTokens) {
  const std::vector<std::string> separators = {
      "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
      "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", " \u3000\t\u2028 "};
  for (const auto& gap : separators) {
    // The gap is placed before, between and after the tokens, so leading and trailing runs, and
    // runs of several separators as in the last entry, must all be skipped.
    const std::string query = gap + "7" + gap + "1/5" + gap + "2lvl3" + gap;
    const auto parsed = parse_query(query);
    ASSERT_TRUE(parsed) << "separator bytes " << testing::PrintToString(gap);
    EXPECT_EQ(*parsed, (ParsedQuery{7, {{O, 1, 5}, {P, 2, 3}}}));
  }
  // Characters without the White_Space property stay inside their token.
  for (const std::string joined : {"\u200B", "\u180E", "\uFEFF", "\u00AD"}) {
    // The joined text forms one token, `1/5…2/3`, which fails as a single malformed module instead
    // of splitting into two modules.
    const auto parsed = parse_query("7 1/5" + joined + "2/3");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code(), "malformed_module") << testing::PrintToString(joined);
  }
  // A query made only of separators gets the same `empty` error as the empty string, with no
  // suggestion.
  for (const std::string only_space : {"", " ", "\t\r\n", "\u3000\u00A0\u2028"}) {
    const auto parsed = parse_query(only_space);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(),
              AppError::invalid("empty", "query is empty \u2014 expected e.g. `7 1lvl5 2lvl3 1lvl4` or `7 1/5 2/3 1/4`"));
  }
}

// A nullopt suggestion means the error must carry none.
struct Refused {
  std::string query;
  std::string code;
  std::string message;  // empty: not compared
  std::optional<std::string> suggestion;
};

// The order of checks is traced by the table. The subject token comes first: non-digits give
// unknown_keyword, a number over 32 bits or below 2 gives subject_row_invalid, so `0 x` never
// reaches `x`. Next come the module count (no tokens, or more than 4 counted before any is read,
// so `7 x ... z` reports 7). Then each token's shape is checked left to right, and only then its
// ranges, so `7 1/1 x 0/0` reports `x`.
TEST(ParseQuery, RefusesWithTheFirstFailingCheck) {
  // Offered when the token contains `level` in any case, even one starting with `lvl`.
  const std::string no_level = "use NlvlM or N/M (e.g. 1lvl5 or 1/5), not `level`";
  const std::string did_you_mean = "did you mean NlvlM or N/M? (e.g. 1lvl5 or 1/5)";
  const std::string level_first = "put the level number first, e.g. 1lvl5 or 1/5";
  // Every shape failure shares this message, quoting the token as written.
  const auto malformed = [](std::string token) {
    return "malformed module `" + token + "` \u2014 expected NlvlM or N/M (e.g. 1lvl5 or 1/5)";
  };
  // Only ASCII digits count: Arabic-Indic and fullwidth digits are refused like letters. Levels
  // and indexes must fit in 1 to 255; 256 or more gives *_invalid, and 0 gives *_out_of_range.
  const std::vector<Refused> cases = {
      {"abc 1/1", "unknown_keyword", "expected a subject row number, got `abc`", {}},
      {"+7 1/1", "unknown_keyword", "expected a subject row number, got `+7`", {}},
      {"-1 1/1", "unknown_keyword", "expected a subject row number, got `-1`", {}},
      {"7a 1/1", "unknown_keyword", "expected a subject row number, got `7a`", {}},
      {"\u0667 1/1", "unknown_keyword", "expected a subject row number, got `\u0667`", {}},
      {"4294967296 1/1", "subject_row_invalid", "subject row must be an integer, got `4294967296`", {}},
      {"99999999999999999999999 1/1", "subject_row_invalid",
       "subject row must be an integer, got `99999999999999999999999`", {}},
      {"1 1/1", "subject_row_invalid", "subject row must be >= 2 (Excel data rows), got 1", {}},
      {"0 x", "subject_row_invalid", "subject row must be >= 2 (Excel data rows), got 0", {}},
      {"7", "missing_modules",
       "add at least one module token like `1lvl5` or `1/5` (Outfit), then Pose/Action/Scene", {}},
      {"7 1/1 1/1 1/1 1/1 1/1", "too_many_modules",
       "expected at most 4 module tokens (Outfit Pose Action Scene), got 5", {}},
      {"7 x 1/1 1/1 1/1 1/1 y z", "too_many_modules",
       "expected at most 4 module tokens (Outfit Pose Action Scene), got 7", {}},
      {"7 1level5", "malformed_module", malformed("1level5"), no_level},
      {"7 1LEVEL5", "malformed_module", malformed("1LEVEL5"), no_level},
      {"7 lvl5level", "malformed_module", malformed("lvl5level"), no_level},
      {"7 1lv5", "malformed_module", malformed("1lv5"), did_you_mean},
      {"7 LV", "malformed_module", malformed("LV"), did_you_mean},
      {"7 lvl5", "malformed_module", malformed("lvl5"), level_first},
      {"7 lvl", "malformed_module", malformed("lvl"), level_first},
      {"7 1lvl", "malformed_module", malformed("1lvl"), {}},
      {"7 /5", "malformed_module", malformed("/5"), {}},
      {"7 1/", "malformed_module", malformed("1/"), {}},
      {"7 1/5/2", "malformed_module", malformed("1/5/2"), {}},
      {"7 1lvl2lvl3", "malformed_module", malformed("1lvl2lvl3"), {}},
      {"7 1lvl/5", "malformed_module", malformed("1lvl/5"), {}},
      {"7 1 5", "malformed_module", malformed("1"), {}},
      {"7 \u0661/\u0665", "malformed_module", malformed("\u0661/\u0665"), {}},
      {"7 \uFF11lvl5", "malformed_module", malformed("\uFF11lvl5"), {}},
      {"7 1\u212Avl5", "malformed_module", malformed("1\u212Avl5"), {}},  // KELVIN SIGN is not lower-cased
      {"7 1lvl256", "index_invalid", "invalid index in `1lvl256`", {}},
      {"7 300/1", "level_invalid", "invalid level in `300/1`", {}},
      {"7 0lvl300", "index_invalid", "invalid index in `0lvl300`", {}},
      {"7 0/5", "level_out_of_range", "level in `0/5` must be >= 1 (got 0)", {}},
      {"7 5/0", "index_out_of_range", "index in `5/0` must be >= 1 (got 0)", {}},
      {"7 000/5", "level_out_of_range", "level in `000/5` must be >= 1 (got 0)", {}},
      {"7 1/1 0/0", "level_out_of_range", "level in `0/0` must be >= 1 (got 0)", {}},
      {"7 1/1 x 0/0", "malformed_module", malformed("x"), {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_query(c.query);
    ASSERT_FALSE(parsed) << c.query;
    // The whole AppError is compared, so any change to wording or suggestion breaks these cases.
    EXPECT_EQ(parsed.error(), AppError::invalid(c.code, c.message, c.suggestion)) << c.query;
  }
}

TEST(ParseQuery, InvalidUtf8IsOrdinaryTextAndItsErrorsStayWritable) {
  // A lone 0x85 or 0xA0 byte is not the encoded U+0085 or U+00A0 and separates nothing; truncated
  // and overlong sequences, surrogates and stray continuation bytes are token characters. In the
  // message each byte that is not well-formed UTF-8 shows as U+FFFD.
  const std::string r = "\uFFFD";
  // Each pair holds the raw query and the token as it must appear in the message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7 1/5\x85" "2/3", "1/5" + r + "2/3"},
      {"7 1/5\xA0" "2/3", "1/5" + r + "2/3"},
      {"7 1/5\xC0\xA0" "2/3", "1/5" + r + r + "2/3"},          // overlong space
      {"7 1/5\xE2\x80" "2/3", "1/5" + r + r + "2/3"},          // truncated U+2000
      {"7 1/5\xED\xA0\x80" "2/3", "1/5" + r + r + r + "2/3"},  // surrogate
      {"7 \xFF\xFE", r + r},
      {"7 1/5\xE2", "1/5" + r},                                 // truncated at the very end
      {"7 \xF4\x90\x80\x80\xE2\x80\x94", r + r + r + r + "\u2014"},  // above U+10FFFF, then valid
  };
  for (const auto& [query, shown] : cases) {
    auto parsed = parse_query(query);
    ASSERT_FALSE(parsed) << testing::PrintToString(query);
    EXPECT_EQ(parsed.error().code(), "malformed_module");
    EXPECT_EQ(parsed.error().message(),
              "malformed module `" + shown + "` \u2014 expected NlvlM or N/M (e.g. 1lvl5 or 1/5)");
    // The record conversion must succeed on the message with the replacements, and keep the code.
    const auto record = app_error_to_value(std::move(parsed.error()));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ((*record)["code"], "malformed_module");
  }
  // A lone lead byte in the subject position takes the unknown_keyword path and is shown replaced
  // as well.
  const auto subject = parse_query("\xC2 1/1");
  ASSERT_FALSE(subject);
  EXPECT_EQ(subject.error().message(), "expected a subject row number, got `" + r + "`");
  // The trailing byte makes the token malformed before the too-large level 999 is ever judged.
  const auto level = parse_query("7 1lvl999\xFF");
  ASSERT_FALSE(level);
  EXPECT_EQ(level.error().code(), "malformed_module");
  // Invalid bytes next to a real separator do not disturb the split.
  const auto parsed = parse_query("\xE2\x80\xA8" "7\xC2\xA0" "1/5\xE3\x80\x80");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (ParsedQuery{7, {{O, 1, 5}}}));
  // Every byte value, alone and around separators, is handled without a crash.
  for (int byte = 0; byte < 256; ++byte) {
    // Results are discarded: only the absence of a crash is tested. The third call ends on the
    // same incomplete sequence as the truncated case above.
    const std::string b(1, static_cast<char>(byte));
    (void)parse_query(b);
    (void)parse_query("7 " + b + "/1");
    (void)parse_query("7 1/1" + b + "\xE2\x80");
  }
}

// Both numbers are parsed for overflow before either is tested for zero. So level "0" with index
// "300" reports index_invalid, while both zero reports the level first. Twenty-two digits with
// leading zeros still read as 1.
TEST(ParseModuleToken, ReadsBothNumbersBeforeTestingForZero) {
  // An empty code means the pair must parse.
  struct Case { std::string level, index; std::string code; };
  const std::vector<Case> cases = {
      {"0", "300", "index_invalid"}, {"256", "0", "level_invalid"}, {"0", "0", "level_out_of_range"},
      {"1", "0", "index_out_of_range"}, {"0000000000000000000001", "255", ""}};
  for (const auto& c : cases) {
    const auto numbers = parse_module_token(c.level, c.index, "tok");
    if (c.code.empty()) {
      ASSERT_TRUE(numbers);
      // The pair is (level, index), each as an 8-bit value.
      EXPECT_EQ(*numbers, (std::pair<std::uint8_t, std::uint8_t>{1, 255}));
    } else {
      ASSERT_FALSE(numbers) << c.level << "/" << c.index;
      EXPECT_EQ(numbers.error().code(), c.code);
    }
  }
}

}  // namespace
}  // namespace quorvane
