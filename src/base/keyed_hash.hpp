#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {

// SipHash-2-4 of `bytes` under a 128-bit key.
std::uint64_t siphash24(const std::array<std::uint64_t, 2>& key, std::string_view bytes);

// A hash for tables whose keys come from outside input. Under a key no one outside the process
// knows, texts cannot be chosen to fall into one bucket and turn every lookup into a walk of the
// whole table; the standard library's string hash has no key, so they can.
class KeyedTextHash {
 public:
  // A fresh random key.
  KeyedTextHash();
  explicit KeyedTextHash(const std::array<std::uint64_t, 2>& key) : key_(key) {}

  std::size_t operator()(std::string_view text) const { return siphash24(key_, text); }

 private:
  std::array<std::uint64_t, 2> key_;
};

}  // namespace quorvane
