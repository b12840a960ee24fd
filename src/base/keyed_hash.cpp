/*
 * Computes SipHash-2-4 of byte strings and gives KeyedTextHash a 128-bit key drawn when it is
 * built. siphash24 seeds four state words from the key, absorbs the input eight bytes at a time,
 * folds the leftover bytes and the length into one last word, then runs the finishing rounds;
 * SipState holds the words and the round that both phases share.
 */
#include "base/keyed_hash.hpp"

#include <sys/random.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace quorvane {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  // The word enters v3 before the two rounds and v0 after them; these two rounds per word are the
  // 2 in SipHash-2-4.
  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    round();
    v0 ^= word;
  }
};

std::uint64_t load_le(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  // Words are read as little-endian on every host, so one key gives the same hash on any byte
  // order.
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::array<std::uint64_t, 2> random_key() {
  std::array<std::uint64_t, 2> key{};
  auto* bytes = reinterpret_cast<unsigned char*>(key.data());
  std::size_t filled = 0;
  while (filled < sizeof key) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof key - filled, 0);
    // An error or a zero result ends the loop, and the time mix below covers what was not filled.
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < sizeof key) {
    // Without the kernel's generator a key that differs from run to run still keeps colliding
    // texts made in advance apart.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key[0] ^= now * 0x9E3779B97F4A7C15ull;
    key[1] ^= std::rotl(now, 29) ^ reinterpret_cast<std::uintptr_t>(&key);
  }
  return key;
}

}  // namespace

std::uint64_t siphash24(const std::array<std::uint64_t, 2>& key, std::string_view bytes) {
  SipState s{key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull, key[0] ^ 0x6c7967656e657261ull,
             key[1] ^ 0x7465646279746573ull};
  const char* at = bytes.data();
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (const char* end = at + whole; at != end; at += 8) s.absorb(load_le(at));
  // The length's low byte fills the top byte; e.g. 11 bytes: one whole word is absorbed, bytes
  // 8..10 fill bits 0..23 and 11 goes in bits 56..63.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t i = 0; i < (bytes.size() & 7); ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  }
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

KeyedTextHash::KeyedTextHash() : key_(random_key()) {}

}  // namespace quorvane
