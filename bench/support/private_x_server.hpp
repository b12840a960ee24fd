#pragma once
// Benchmarks that open windows run themselves again under tools/with-xvfb.sh, which starts a
// private X server and ends it, with everything the benchmark started, when the benchmark ends.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench {

// In the run under the private X server: true at once. Otherwise starts that run in this
// process's place and does not return, unless it cannot be started (false, with the reason on
// standard error). `source_dir` is the project's source folder.
inline bool under_private_x_server(const char* name, const char* source_dir) {
  if (std::getenv("QUORVANE_BENCH_IN_XVFB") != nullptr) return true;
  setenv("QUORVANE_BENCH_IN_XVFB", "1", 1);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string wrapper = std::string(source_dir) + "/tools/with-xvfb.sh";
  char* args[] = {wrapper.data(), self.data(), nullptr};
  execv(wrapper.c_str(), args);
  std::fprintf(stderr, "%s: cannot start the private X server: %s\n", name, std::strerror(errno));
  return false;
}

}  // namespace bench
