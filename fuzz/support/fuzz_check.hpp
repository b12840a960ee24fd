#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvane::fuzz {

// A property the code under test promises; when it does not hold, the input is a finding, so the
// run stops the way a sanitizer does and libFuzzer keeps the input as a crash artifact.
inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace quorvane::fuzz
