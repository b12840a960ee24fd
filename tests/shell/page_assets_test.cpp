/*
 * Checks the generated table of embedded page assets: how request paths become table keys, that
 * lookups are exact, that entries are separate Brotli streams kept in path order, that the
 * script's policy hash matches its decoded text, and that the files the document and style sheets
 * name are exactly the files embedded. It also checks content types by extension and that broken
 * streams fail to decode. Every test shares one table that table() builds; find returns a pointer
 * to an entry and get a decoded body that tests false on a miss.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "shell/assets/page_assets.hpp"
#include "shell/assets/page_assets_embedded.hpp"

namespace quorvane {
namespace {

const PageAssetTable& table() {
  // A function-local static, built on the first call and shared by every later test.
  static const PageAssetTable t = generated::embedded_page_assets();
  return t;
}

// The first .js path in table order, or empty when there is none, which callers assert against.
std::string script_path() {
  for (const auto& e : table().files)
    if (e.path.ends_with(".js")) return std::string(e.path);
  return {};
}

TEST(PageAssets, RequestPathsResolveToTheDocument) {
  // Empty and "/" both name the document; any other path only gains a leading slash.
  EXPECT_EQ(asset_path_for_request(""), "/index.html");
  EXPECT_EQ(asset_path_for_request("/"), "/index.html");
  EXPECT_EQ(asset_path_for_request("index.html"), "/index.html");
  EXPECT_EQ(asset_path_for_request("/index.html"), "/index.html");
  EXPECT_EQ(asset_path_for_request("assets/x.css"), "/assets/x.css");
  auto doc = table().get(asset_path_for_request(""));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->starts_with("<!doctype html>")) << doc->substr(0, 40);
  EXPECT_NE(doc->find("<div id=\"app\"></div>"), std::string::npos);
}

TEST(PageAssets, LookupsAreExactAndCaseSensitive) {
  EXPECT_NE(table().find("/index.html"), nullptr);
  EXPECT_EQ(table().find("/INDEX.HTML"), nullptr);
  EXPECT_EQ(table().find("/Index.html"), nullptr);
  EXPECT_EQ(table().find("index.html"), nullptr);  // the leading "/" is added by request resolution only
  EXPECT_EQ(table().find("/index.html "), nullptr);
  EXPECT_EQ(table().find(""), nullptr);
  const std::string js = script_path();
  ASSERT_FALSE(js.empty());
  std::string other_tag = js;
  // Swaps the character just before ".js" between 'A' and 'B', so the name differs by one
  // character and must miss.
  other_tag[other_tag.size() - 4] = other_tag[other_tag.size() - 4] == 'A' ? 'B' : 'A';
  EXPECT_EQ(table().find(other_tag), nullptr);
  EXPECT_FALSE(table().get("/nope.js"));
}

TEST(PageAssets, EveryEntryIsItsOwnSortedBrotliStreamWithWindow22) {
  std::set<std::string_view> paths;
  std::string_view previous;
  for (const auto& e : table().files) {
    EXPECT_TRUE(e.path.starts_with("/")) << e.path;
    // previous starts empty, below any path that begins with "/", and strict order also rules out
    // duplicates.
    EXPECT_LT(previous, e.path) << "table must be sorted by path";
    previous = e.path;
    EXPECT_TRUE(paths.insert(e.path).second);
    ASSERT_FALSE(e.stored.empty());
    // Stream header: first bit 1, next three bits 5 → WBITS = 17 + 5 = 22.
    EXPECT_EQ(static_cast<unsigned char>(e.stored[0]) & 0x0f, 0x0b) << e.path;
    auto decoded = table().get(e.path);
    ASSERT_TRUE(decoded) << e.path;
    EXPECT_EQ(table().find(e.path), &e);
  }
}

TEST(PageAssets, PolicyHashIsRecomputedFromTheDecodedScript) {
  ASSERT_EQ(table().shared_hashes.size(), 1u);
  EXPECT_TRUE(table().document_hashes.empty());
  const PolicyHash& hash = table().shared_hashes[0];
  EXPECT_EQ(hash.directive, PolicyHash::Directive::Script);
  auto script = table().get(script_path());
  ASSERT_TRUE(script);
  EXPECT_EQ(hash.source, sha256_policy_source(*script));
  // 53 is 8 characters for 'sha256-, 44 base64 characters for the 32-byte digest and the closing
  // quote.
  EXPECT_EQ(hash.source.size(), 53u);
  EXPECT_TRUE(hash.source.starts_with("'sha256-"));
  EXPECT_TRUE(hash.source.ends_with("='"));
  // The document gets the one shared hash and none of its own.
  EXPECT_EQ(table().policy_hashes("/index.html").size(), 1u);
}

TEST(PageAssets, KnownDigestForm) {
  // SHA-256 of the empty input, in the policy form.
  EXPECT_EQ(sha256_policy_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(PageAssets, NamedAssetsAndEntriesMatch) {
  auto doc = table().get("/index.html");
  ASSERT_TRUE(doc);
  std::string named_text = *doc;
  for (const auto& e : table().files)
    if (e.path.ends_with(".css")) named_text += *table().get(e.path);
  std::set<std::string> named;
  std::regex ref(R"((/assets/[A-Za-z0-9_.\-]+))");
  for (auto it = std::sregex_iterator(named_text.begin(), named_text.end(), ref); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1].str());
  // The style sheet may name fonts relatively ("./font.woff2").
  std::regex rel(R"(url\(\.?/?([A-Za-z0-9_.\-]+\.woff2?)\))");
  for (auto it = std::sregex_iterator(named_text.begin(), named_text.end(), rel); it != std::sregex_iterator(); ++it)
    named.insert("/assets/" + (*it)[1].str());
  for (const auto& n : named) EXPECT_NE(table().find(n), nullptr) << n << " is named but not embedded";
  for (const auto& e : table().files) {
    if (e.path == "/index.html") continue;
    EXPECT_TRUE(named.contains(std::string(e.path))) << e.path << " is embedded but never named";
    if (e.path.ends_with(".woff") || e.path.ends_with(".woff2")) {
      // Each embedded font must decode to at least 4096 bytes.
      EXPECT_GE(table().get(e.path)->size(), 4096u) << e.path << " should be inline";
    }
  }
}

TEST(PageAssets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for_path("/index.html"), "text/html");
  EXPECT_EQ(content_type_for_path("/assets/index-a.js"), "text/javascript");
  EXPECT_EQ(content_type_for_path("/assets/index-a.css"), "text/css");
  EXPECT_EQ(content_type_for_path("/assets/f.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for_path("/assets/f.woff"), "font/woff");
  EXPECT_EQ(content_type_for_path("/x.bin"), "application/octet-stream");
}

TEST(PageAssets, BrokenStreamsDecodeToNothing) {
  const auto& first = table().files.front();
  // Half a stream, a whole stream with one extra byte, and four 0xff bytes must all fail rather
  // than give a partial or padded body.
  std::string truncated(first.stored.substr(0, first.stored.size() / 2));
  EXPECT_FALSE(brotli_decode(truncated));
  std::string trailing = std::string(first.stored) + "x";
  EXPECT_FALSE(brotli_decode(trailing));
  EXPECT_FALSE(brotli_decode("\xff\xff\xff\xff"));
}

}  // namespace
}  // namespace quorvane
