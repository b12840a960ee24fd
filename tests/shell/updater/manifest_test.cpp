/*
 * Checks parse_manifest, which turns update manifest text into its version, optional notes and
 * publish date, and the package listed for one target platform. Each test passes the manifest text
 * and the target "linux-x86_64". A successful result has its fields read through ->, and an error
 * carries a code and a message. The malformed cases pin the exact message for each way the text
 * can fail, from JSON that does not parse down to an empty signature inside the target's entry.
 */
#include <gtest/gtest.h>

#include "shell/updater/manifest.hpp"

namespace quorvane::updater {
namespace {

// Only the platforms entry under this key counts, so the windows-x86_64 entry in the first test
// must be passed over.
constexpr const char* target = "linux-x86_64";

TEST(UpdateManifest, ReadsVersionNotesDateAndThePackageOfTheTarget) {
  auto manifest = parse_manifest(R"({
    "version": "0.2.0", "notes": "Faster start", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://example.test/q.msi", "signature": "w"},
      "linux-x86_64": {"url": "https://example.test/q.tar.gz", "signature": "s"}
    }})",
                                 target);
  // The error message is streamed only when the assertion fails, so a parse failure shows its
  // reason rather than a bare false.
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(manifest->version_text, "0.2.0");
  EXPECT_EQ(manifest->notes, "Faster start");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  // package is optional, and ASSERT ends the test here if it is empty, before the dereferences
  // below.
  ASSERT_TRUE(manifest->package);
  EXPECT_EQ(manifest->package->url, "https://example.test/q.tar.gz");
  EXPECT_EQ(manifest->package->signature, "s");
}

TEST(UpdateManifest, TargetsTheManifestDoesNotListHaveNoPackage) {
  auto manifest = parse_manifest(R"({"version": "0.2.0",
    "platforms": {"windows-x86_64": {"url": "https://e.test/q.msi", "signature": "s"}}})",
                                 target);
  ASSERT_TRUE(manifest) << manifest.error().message();
  // A manifest that does not list the target still parses, with only the package empty, so a
  // caller must tell "nothing for this platform" apart from a parse error.
  EXPECT_FALSE(manifest->package);
}

TEST(UpdateManifest, NotesAndDateMayBeAbsent) {
  // pub_date given as JSON null must read the same as a missing key, while notes is left out
  // entirely.
  auto manifest = parse_manifest(R"({"version": "0.2.0", "pub_date": null,
    "platforms": {"linux-x86_64": {"url": "https://e.test/p", "signature": "s"}}})",
                                 target);
  ASSERT_TRUE(manifest);
  EXPECT_FALSE(manifest->notes);
  EXPECT_FALSE(manifest->pub_date);
}

TEST(UpdateManifest, MalformedManifestsAreClearErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The text is streamed on each failed check, so a failing case names its input. Version is
  // checked before platforms: {"platforms": {}} reports the version. The quoted "next" shows that
  // a bad version is named in the message. An empty signature is refused just like a missing one.
  for (auto [text, message] : std::initializer_list<Case>{
           {"", "update manifest is not valid JSON"},
           {"{\"version\": \"0.2.0\",", "update manifest is not valid JSON"},
           {"<html>502 Bad Gateway</html>", "update manifest is not valid JSON"},
           {"[1, 2]", "update manifest is not a JSON object"},
           {R"({"platforms": {}})", "update manifest: \"version\" is missing or not a text"},
           {R"({"version": 2, "platforms": {}})", "update manifest: \"version\" is missing or not a text"},
           {R"({"version": "next", "platforms": {}})", "update manifest: version \"next\" is not a semantic version"},
           {R"({"version": "0.2.0", "notes": 5, "platforms": {}})", "update manifest: \"notes\" is not a text"},
           {R"({"version": "0.2.0"})", "update manifest: \"platforms\" is missing or not an object"},
           {R"({"version": "0.2.0", "platforms": {"linux-x86_64": "https://e.test/p"}})",
            "update manifest: \"platforms.linux-x86_64\" is not an object"},
           {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
            "update manifest: platforms.linux-x86_64.\"url\" is missing or not a text"},
           {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "https://e.test/p", "signature": ""}}})",
            "update manifest: platforms.linux-x86_64.\"signature\" is missing or not a text"},
       }) {
    auto manifest = parse_manifest(text, target);
    ASSERT_FALSE(manifest) << text;
    // Every failure, whatever its cause, shares the one code update_manifest.
    EXPECT_EQ(manifest.error().code(), "update_manifest");
    EXPECT_EQ(manifest.error().message(), message) << text;
  }
}

}  // namespace
}  // namespace quorvane::updater
