/*
 * Tests parse_semver and is_newer. parse_semver reads semantic version text into major, minor,
 * patch, pre-release identifiers and build text, and is_newer compares two versions by precedence.
 * The cases cover texts that must be refused, a full version read back through to_string, and the
 * ordering of releases and pre-releases.
 */
#include <gtest/gtest.h>

#include "shell/updater/semver.hpp"

namespace quorvane::updater {
namespace {

TEST(Semver, RejectsTextsThatAreNotSemvers) {
  // Refused: too few or too many parts, a v prefix, leading zeros, empty or malformed pre-release
  // and build parts, spaces, a negative part, and a major of 20 nines, larger than any 64-bit
  // unsigned value.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-a..b",
                           "1.2.3-01", "1.2.3+", "1.2.3-a b", " 1.2.3", "1.2.3 ", "1.-2.3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

TEST(Semver, ReadsCorePreReleaseAndBuild) {
  auto version = parse_semver("0.1.10-beta.2+exp.sha.5114f85");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 0u);
  EXPECT_EQ(version->minor, 1u);
  EXPECT_EQ(version->patch, 10u);
  EXPECT_EQ(version->prerelease, (std::vector<std::string>{"beta", "2"}));
  EXPECT_EQ(version->build, "exp.sha.5114f85");
  // to_string must give back the same text, build part included.
  EXPECT_EQ(version->to_string(), "0.1.10-beta.2+exp.sha.5114f85");
}

TEST(Semver, OrdersByPrecedence) {
  // Each row: a version, and whether it is newer than the package version 0.1.10.
  struct Case {
    const char* offered;
    bool newer;
  };
  auto current = *parse_semver("0.1.10");
  for (auto [offered, newer] : std::initializer_list<Case>{
           {"0.1.11", true}, {"0.2.0", true}, {"1.0.0", true}, {"0.1.10", false}, {"0.1.9", false},
           {"0.1.2", false},  // numeric, not text order
           {"0.0.99", false}, {"0.1.10-rc.1", false}, {"0.1.11-alpha", true}, {"0.1.10+build.7", false}}) {
    EXPECT_EQ(is_newer(*parse_semver(offered), current), newer) << offered;
  }
}

TEST(Semver, OrdersPreReleasesByIdentifiers) {
  // beta.11 above beta.2 shows numeric identifiers compare as numbers, alpha.1 below alpha.beta
  // shows numbers rank below text, and alpha below alpha.1 shows the longer list wins on a shared
  // prefix.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = *parse_semver(ascending[i]);
    auto higher = *parse_semver(ascending[i + 1]);
    // Both directions are checked, so a pair that compared as equal would fail too.
    EXPECT_TRUE(is_newer(higher, lower)) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(is_newer(lower, higher)) << ascending[i] << " < " << ascending[i + 1];
  }
}

}  // namespace
}  // namespace quorvane::updater
