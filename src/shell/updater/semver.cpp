/*
 * Parses and orders semantic versions. parse_semver splits off the build part at the first '+' and
 * then the pre-release at the first '-'. What remains must be exactly three numbers.
 * compare_precedence orders two parsed versions by their core numbers and then by their
 * pre-release identifiers. For example, "1.2.3-rc.1+exp.5" gives build "exp.5", pre-release ["rc",
 * "1"] and core 1, 2, 3.
 */
#include "shell/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quorvane::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// A numeric part: digits only, no leading zero unless it is "0" itself.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars fails on a value above the 64-bit range, so such a part is rejected rather than
  // wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always returns at least one part: an empty string gives one empty part, and "a..b" gives an
// empty middle part, which valid_identifiers then rejects.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool valid_identifiers(const std::vector<std::string_view>& parts, bool numeric_without_leading_zero) {
  for (auto part : parts) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    // Leading zeros are refused only in numeric pre-release identifiers; build identifiers such as
    // "007" pass.
    if (numeric_without_leading_zero && is_numeric(part) && part.size() > 1 && part.front() == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_num = is_numeric(a);
  bool b_num = is_numeric(b);
  if (a_num && b_num) {
    // With no leading zeros, the longer numeric identifier is the larger one, so "10" ranks above
    // "9" without converting either.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below any alphanumeric one.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
  Semver version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    if (!valid_identifiers(split(build, '.'), false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto parts = split(text.substr(dash + 1), '.');
    if (!valid_identifiers(parts, true)) return std::nullopt;
    for (auto part : parts) version.prerelease.emplace_back(part);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const Semver& a, const Semver& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of the same core version.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // This compares the two bools, where true is greater; two releases with the same core compare
    // equal.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer one ranks higher, so "1.0.0-alpha" is below
  // "1.0.0-alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

std::string Semver::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) text += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

}  // namespace quorvane::updater
