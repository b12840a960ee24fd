/*
 * Pins down the metadata file that records an archive's original name and import time. The writer
 * emits one fixed four-line JSON object, and parse_archive_meta_text accepts that object in any
 * key order or spacing, with extra keys, or as an array of name then time. It refuses duplicate
 * keys, byte-order marks, trailing data and any time that is not a whole number from 0 to 2^64−1.
 * The value decoders apply the same rules to a tree nlohmann::json has already parsed, and their
 * errors quote archive_meta_expecting().
 */
#include "catalog/archive_meta.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(ArchiveMetaText, IsExactlyFourLines) {
  const std::string text = archive_meta_file_text({"a.xlsx", 5});
  EXPECT_EQ(text, "{\n  \"importedAt\": 5,\n  \"originalName\": \"a.xlsx\"\n}");
  // The 49 bytes are 2 for the opening brace and newline, 19 for the time line, 27 for the name
  // line and 1 for the closing brace, so no newline follows the brace.
  EXPECT_EQ(text.size(), 49u);
  // The largest 64-bit value is written out in full decimal digits, not as a float.
  EXPECT_EQ(archive_meta_file_text({"x", 18446744073709551615ull}),
            "{\n  \"importedAt\": 18446744073709551615,\n  \"originalName\": \"x\"\n}");
  // Escapes: quotation mark, reverse solidus, the short forms, \u00xx for the rest; solidus and
  // non-ASCII as they are.
  EXPECT_EQ(archive_meta_file_text({"q\"b\\/\b\f\n\r\t\x01\x1f\x7f\u00e9\u2014", 0}),
            "{\n  \"importedAt\": 0,\n  \"originalName\": \"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\u00e9\u2014\"\n}");
  // The value form writes the same keys in the same order.
  EXPECT_EQ(archive_meta_to_value({"a.xlsx", 5}).dump(2), archive_meta_file_text({"a.xlsx", 5}));
}

// Each name must survive writing and parsing unchanged, including quotes, backslashes, control
// characters and a character outside the Basic Multilingual Plane.
TEST(ArchiveMetaText, RoundTripsEveryName) {
  for (const std::string& name : {std::string(""), std::string("prompt_archive.xlsx"), std::string("say \"hi\".xlsx"),
                                 std::string("back\\slash"), std::string("ctl\x01\x02\x1f\t\n"),
                                 std::string("M\u00e4dchen \u2014 \U0001F600.xlsx"), std::string("a/b")}) {
    const ArchiveMeta meta{name, 1700000000};
    const auto decoded = parse_archive_meta_text(archive_meta_file_text(meta));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, meta);
  }
}

// Pairs an input text with what parse_archive_meta_text must give, under a label printed on
// failure.
struct DecodeCase {
  const char* what;
  std::string text;
  std::optional<ArchiveMeta> expected;  // nullopt: rejected
};

TEST(ArchiveMetaText, AcceptsAndRejectsByTheRules) {
  const ArchiveMeta a5{"a.xlsx", 5};
  const DecodeCase cases[] = {
      {"keys in the other order", R"({"originalName":"a.xlsx","importedAt":5})", a5},
      {"other indentation", "{\r\n\t\"importedAt\" :5 ,\"originalName\"\t: \"a.xlsx\"}", a5},
      {"extra keys with nested values",
       R"({"x":{"y":[1,2.5e3,{"z":null}],"w":"v"},"importedAt":5,"k":[],"originalName":"a.xlsx","t":true})", a5},
      {"array form", R"(["a.xlsx",5])", a5},
      {"array form with white space", " [ \"a.xlsx\" , 5 ] ", a5},
      {"trailing white space", "{\"importedAt\":5,\"originalName\":\"a.xlsx\"} \t\r\n", a5},
      {"escaped key", R"({"imported\u0041t":5,"originalName":"a.xlsx"})", a5},
      {"duplicate through an escape", R"({"imported\u0041t":5,"importedAt":5,"originalName":"a.xlsx"})", std::nullopt},
      {"zero", R"({"importedAt":0,"originalName":""})", ArchiveMeta{"", 0}},
      {"largest", R"({"importedAt":18446744073709551615,"originalName":"a"})",
       ArchiveMeta{"a", 18446744073709551615ull}},
      {"surrogate pair", R"({"importedAt":1,"originalName":"\ud83d\ude00"})", ArchiveMeta{"\U0001F600", 1}},
      {"array in the other order", R"([5,"a.xlsx"])", std::nullopt},
      {"array with a third element", R"(["a.xlsx",5,1])", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"array of one", R"(["a.xlsx"])", std::nullopt},
      {"array with a trailing comma", R"(["a.xlsx",5,])", std::nullopt},
      {"empty file", "", std::nullopt},
      {"white space only", " \n\t ", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"importedAt\":5,\"originalName\":\"a.xlsx\"}", std::nullopt},
      {"null", "null", std::nullopt},
      {"a string", R"("a.xlsx")", std::nullopt},
      {"second value", R"({"importedAt":5,"originalName":"a.xlsx"}{})", std::nullopt},
      {"comment after", "{\"importedAt\":5,\"originalName\":\"a.xlsx\"} //", std::nullopt},
      {"zero byte after", std::string("{\"importedAt\":5,\"originalName\":\"a.xlsx\"}\0", 41), std::nullopt},
      {"above the maximum", R"({"importedAt":18446744073709551616,"originalName":"a"})", std::nullopt},
      {"negative", R"({"importedAt":-1,"originalName":"a"})", std::nullopt},
      {"minus zero", R"({"importedAt":-0,"originalName":"a"})", std::nullopt},
      {"fraction", R"({"importedAt":1.0,"originalName":"a"})", std::nullopt},
      {"exponent", R"({"importedAt":1e3,"originalName":"a"})", std::nullopt},
      {"leading zero", R"({"importedAt":05,"originalName":"a"})", std::nullopt},
      {"number as string", R"({"importedAt":"5","originalName":"a"})", std::nullopt},
      {"null time", R"({"importedAt":null,"originalName":"a"})", std::nullopt},
      {"null name", R"({"importedAt":5,"originalName":null})", std::nullopt},
      {"number name", R"({"importedAt":5,"originalName":7})", std::nullopt},
      {"misspelled keys", R"({"imported_at":5,"OriginalName":"a","originalName":"a"})", std::nullopt},
      {"missing name", R"({"importedAt":5})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"duplicate name", R"({"importedAt":5,"originalName":"a","originalName":"a"})", std::nullopt},
      {"duplicate time", R"({"importedAt":5,"importedAt":5,"originalName":"a"})", std::nullopt},
      {"trailing comma", R"({"importedAt":5,"originalName":"a",})", std::nullopt},
      {"raw control character", "{\"importedAt\":5,\"originalName\":\"a\tb\"}", std::nullopt},
      {"invalid UTF-8", "{\"importedAt\":5,\"originalName\":\"\xC3\x28\"}", std::nullopt},
      {"overlong UTF-8", "{\"importedAt\":5,\"originalName\":\"\xC0\xAF\"}", std::nullopt},
      {"lone surrogate", R"({"importedAt":5,"originalName":"\ud83d"})", std::nullopt},
      {"bad escape", R"({"importedAt":5,"originalName":"\x41"})", std::nullopt},
      {"malformed extra value", R"({"x":[1,],"importedAt":5,"originalName":"a"})", std::nullopt},
      {"unquoted key", R"({importedAt:5,"originalName":"a"})", std::nullopt},
      {"single quotes", R"({'importedAt':5,"originalName":"a"})", std::nullopt},
      {"unterminated", R"({"importedAt":5,"originalName":"a")", std::nullopt},
  };
  // An accepted case must decode to exactly the expected record. If it fails, the parser's error
  // text is printed so the rule that fired shows.
  for (const auto& c : cases) {
    const auto decoded = parse_archive_meta_text(c.text);
    if (c.expected) {
      ASSERT_TRUE(decoded) << c.what << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.expected) << c.what;
    } else {
      EXPECT_FALSE(decoded) << c.what;
    }
  }
}

// The 200,000 opening brackets sit in the value of a key nobody reads, and they must be walked
// through and skipped. The second text leaves them unclosed and has no name, so it must be refused
// instead of read to a crash.
TEST(ArchiveMetaText, DeepNestingInUnknownValuesDoesNotExhaustTheStack) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const auto decoded = parse_archive_meta_text("{\"x\":" + deep + ",\"importedAt\":5,\"originalName\":\"a\"}");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->originalName, "a");
  EXPECT_FALSE(parse_archive_meta_text("{\"x\":" + std::string(200000, '[') + ",\"importedAt\":5}"));
}

// archive_meta_from_value wants an object and archive_meta_from_array_value wants a two-element
// array, and neither accepts the other's form.
TEST(ArchiveMetaValue, DecodesObjectsAndArrays) {
  using nlohmann::json;
  EXPECT_EQ(archive_meta_from_value(json::parse(R"({"importedAt":5,"originalName":"a","other":1})")),
            (ArchiveMeta{"a", 5}));
  // A time held in the tree as a signed integer is accepted too, not only one produced by parsing
  // text.
  EXPECT_EQ(archive_meta_from_value(json{{"importedAt", std::int64_t{7}}, {"originalName", "b"}}),
            (ArchiveMeta{"b", 7}));
  EXPECT_EQ(archive_meta_from_value(json::parse(R"({"importedAt":18446744073709551615,"originalName":""})")),
            (ArchiveMeta{"", 18446744073709551615ull}));
  EXPECT_EQ(archive_meta_from_value(json::parse(R"({"importedAt":0,"originalName":"a"})")), (ArchiveMeta{"a", 0}));
  // Refused here as in the text parser: a sign, fraction or exponent in the time, a time written
  // as a string, a null or missing field, and the array form.
  for (const char* rejected : {R"({"importedAt":5.0,"originalName":"a"})", R"({"importedAt":-1,"originalName":"a"})",
                               R"({"importedAt":-0,"originalName":"a"})", R"({"importedAt":-0.0,"originalName":"a"})",
                               R"({"importedAt":1e3,"originalName":"a"})", R"({"importedAt":"5","originalName":"a"})",
                               R"({"importedAt":5,"originalName":null})", R"({"importedAt":5})",
                               R"({"originalName":"a"})", R"(["a",5])"}) {
    EXPECT_FALSE(archive_meta_from_value(json::parse(rejected))) << rejected;
  }
  EXPECT_EQ(archive_meta_from_array_value(json::parse(R"(["a.xlsx",5])")), (ArchiveMeta{"a.xlsx", 5}));
  EXPECT_EQ(archive_meta_from_array_value(json::parse(R"(["a.xlsx",0])")), (ArchiveMeta{"a.xlsx", 0}));
  for (const char* rejected : {R"([5,"a.xlsx"])", R"(["a.xlsx",5,1])", R"(["a.xlsx"])", "[]", R"(["a",5.0])",
                               R"(["a",-0])", R"({"importedAt":5,"originalName":"a"})"}) {
    EXPECT_FALSE(archive_meta_from_array_value(json::parse(rejected))) << rejected;
  }
  // A failed decode's message contains archive_meta_expecting(), so the caller learns which shape
  // was wanted.
  const auto failure = archive_meta_from_value(json::parse("{}"));
  ASSERT_FALSE(failure);
  EXPECT_NE(failure.error().find(archive_meta_expecting()), std::string::npos);
}

}  // namespace
}  // namespace quorvane
