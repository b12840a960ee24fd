#pragma once

#include <cstdint>
#include <limits>

namespace quorvane::xlsx {

// Products and sums of byte counts that stop at the largest value rather than wrap: a limit
// scaled from outside input must never come out small.
inline std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

inline std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace quorvane::xlsx
