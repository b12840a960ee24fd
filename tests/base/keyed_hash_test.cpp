#include "base/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace quorvane {
namespace {

TEST(KeyedHash, SipHashReferenceVectors) {
  // Key 00 01 … 0f; the message of `length` bytes 00 01 … length-1.
  const std::array<std::uint64_t, 2> key = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
      {8, 0x93f5f5799a932462ull},  {15, 0xa129ca6149be45e5ull}, {16, 0x3f2acc7f57c29bdbull},
      {63, 0x958a324ceb064572ull},
  };
  for (const auto& c : cases) {
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message += static_cast<char>(i);
    EXPECT_EQ(siphash24(key, message), c.hash) << c.length;
  }
}

// Two 8-byte texts that the standard library's 64-bit string hash turns into words differing only
// in the top bit: "PQ" and "QP" then leave its state the same.
constexpr std::string_view kCollidingBlocks[2] = {"nlmW\xdd\x93\xc8\x92", "nl*qxyp!"};

TEST(KeyedHash, TextsMadeToCollideUnderTheStandardHashSpreadUnderAKey) {
  std::vector<std::string> texts;
  for (unsigned number = 0; number < 256; ++number) {
    std::string text;
    for (int pair = 0; pair < 8; ++pair) {
      const bool swapped = ((number >> pair) & 1u) != 0;
      text += kCollidingBlocks[swapped ? 1 : 0];
      text += kCollidingBlocks[swapped ? 0 : 1];
    }
    texts.push_back(std::move(text));
  }
  std::set<std::size_t> standard;
  std::set<std::size_t> keyed;
  const KeyedTextHash hash;
  for (const auto& text : texts) {
    standard.insert(std::hash<std::string_view>{}(text));
    keyed.insert(hash(text));
  }
  // The texts are what a hostile workbook would hold; if the standard hash ever changes, they no
  // longer collide there, and this says so rather than passing for the wrong reason.
  EXPECT_EQ(standard.size(), 1u);
  EXPECT_EQ(keyed.size(), texts.size());
}

TEST(KeyedHash, EveryHasherDrawsItsOwnKey) {
  const KeyedTextHash first;
  const KeyedTextHash second;
  EXPECT_NE(first("the same text"), second("the same text"));
  EXPECT_EQ(first("the same text"), first("the same text"));
}

}  // namespace
}  // namespace quorvane
