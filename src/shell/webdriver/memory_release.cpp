#include "shell/webdriver/memory_release.hpp"

#include <cstdlib>  // defines __GLIBC__ where it applies
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane::webdriver {

namespace {

// Above the parser's first room for a body and a connection's largest read, so that the blocks
// every request uses stay in the heaps, and below any body worth returning.
constexpr int kOwnMappingFrom = 256 * 1024;

}  // namespace

void keep_large_blocks_apart() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom); });
#endif
}

}  // namespace quorvane::webdriver
