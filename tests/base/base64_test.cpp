#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quorvane {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The test vectors of RFC 4648, both ways.
TEST(Base64, StandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_encode(std::string_view(bytes)), text);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text_of(*decoded), bytes);
  }
}

// Every byte value, and lengths that cross the pieces the library is handed at a time.
TEST(Base64, BinaryDataRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  EXPECT_EQ(base64_encode(std::string_view("\xff\xfe\x00", 3)), "//4A");

  std::mt19937 random(7);
  for (std::size_t size : {std::size_t{3} * 1024 * 1024 - 1, std::size_t{3} * 1024 * 1024 + 2, std::size_t{7} * 1024 * 1024}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const auto text = base64_encode(bytes);
    ASSERT_EQ(text.size(), (size + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
    EXPECT_EQ(base64_decode(text), bytes);
  }
}

// Keys and signatures are compared as given: anything but the one canonical form is refused.
TEST(Base64, DecodingTakesOnlyTheCanonicalForm) {
  const char* refused[] = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zg===",       // padding too long
      "Z===",        // a lone character
      "====",        // padding alone
      "Zh==",        // unused bits set
      "Zm9=",        // unused bits set
      "Zm=v",        // padding inside
      "Zg==Zg==",    // text after the padding
      "Zm9vYg==\n",  // line break
      " Zm9v",       // leading space
      "Zm9v ",       // trailing space
      "Zm 9v",       // space inside
      "Zm9\tv",      // tab inside
      "-_8A",        // URL-safe alphabet
      "Zm9v*A==",    // a character of neither alphabet
  };
  for (const char* text : refused) EXPECT_FALSE(base64_decode(text)) << '"' << text << '"';
  EXPECT_FALSE(base64_decode(std::string_view("Zm9v\0\0\0\0", 8)));
  EXPECT_FALSE(base64_decode("Zm9v\xc3\xa9=="));
}

}  // namespace
}  // namespace quorvane
