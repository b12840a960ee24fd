#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::updater {

// A version of the form MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD], ordered by semantic-versioning
// precedence (build metadata does not take part in the order).
struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
  std::string build;

  std::string to_string() const;
};

std::optional<Semver> parse_semver(std::string_view text);

std::strong_ordering compare_precedence(const Semver& a, const Semver& b);

inline bool is_newer(const Semver& offered, const Semver& current) {
  return compare_precedence(offered, current) == std::strong_ordering::greater;
}

}  // namespace quorvane::updater
