/*
 * Tests the minisign key and signature code against keys and signatures made by the real minisign
 * tool. Each Minisign test gets a fresh temp directory, the key pairs "update" and "other", and a
 * package file written in SetUp. parse_public_key and parse_signature accept either file text or
 * its base64 form. verify_signature checks a parsed signature against the package bytes and
 * reports each kind of mismatch with its own message.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "shell/updater/build_config.hpp"
#include "shell/updater/minisign.hpp"
#include "test_support.hpp"

namespace quorvane::updater {
namespace {

using namespace quorvane::updater::testing;

// The key id as the key file's comment names it ("... minisign public key C52CA457E4D5E193"),
// which drops leading zeros, padded to 16 digits.
std::string commented_key_id(const std::string& key_file_text) {
  // Takes the last space-separated word of the first line. For example, an id printed as "ABC"
  // becomes "0000000000000ABC". The min keeps the pad count from going below zero for an id
  // already 16 or more characters long.
  auto first_line = key_file_text.substr(0, key_file_text.find('\n'));
  auto id = first_line.substr(first_line.rfind(' ') + 1);
  return std::string(16 - std::min<std::size_t>(id.size(), 16), '0') + id;
}

// Splits on '\n', replaces the line at index (at() throws if there are fewer lines) and rejoins
// with a '\n' after every line, so text without a final newline gains one.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A trailing newline adds no empty last line, because the loop stops as soon as start reaches
  // the end.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Members initialise in declaration order, so dir exists before both keys are made inside it.
class Minisign : public ::testing::Test {
 protected:
  TempDir dir;
  SigningKey key = make_signing_key(dir.path(), "update");
  SigningKey other_key = make_signing_key(dir.path(), "other");
  std::filesystem::path package = dir / "package.tar.gz";
  std::string contents = "new program, version 0.2.0";

  void SetUp() override { write_file(package, contents); }
};

TEST_F(Minisign, PublicKeyReadsFromFileTextItsBase64FormAndTheKeyLine) {
  auto file_text = key.public_key_file_text();
  // Everything after the first newline, which is the key line with its own trailing newline.
  auto key_line = file_text.substr(file_text.find('\n') + 1);
  auto from_file = parse_public_key(file_text);
  auto from_base64 = parse_public_key(base64_encode(file_text));
  auto from_line = parse_public_key(key_line);
  ASSERT_TRUE(from_file && from_base64 && from_line);
  // The key id read from the key itself must match the id that the file's comment prints.
  EXPECT_EQ(key_id_text(from_file->key_id), commented_key_id(file_text));
  EXPECT_EQ(from_base64->key, from_file->key);
  EXPECT_EQ(from_line->key, from_file->key);
}

TEST_F(Minisign, ConfiguredKeyIsAValidPublicKey) {
  // build_config::pubkey is the key compiled into the program, and the test fails if it does not
  // parse.
  auto configured = parse_public_key(build_config::pubkey);
  ASSERT_TRUE(configured) << configured.error().message();
  EXPECT_EQ(std::string(build_config::pubkey).size(), 152u);
}

TEST_F(Minisign, MalformedKeysAreRefused) {
  auto file_text = key.public_key_file_text();
  // The cases are: empty text, plain words, a short base64 text, base64 of a comment line alone,
  // the key line replaced by "RW" and 54 'A's, and a valid file with an extra line. All must fail
  // with the update_signature code.
  for (std::string text : {std::string(""), std::string("not a key"), std::string("RWQ="),
                           base64_encode("untrusted comment: x\n"), replace_line(file_text, 1, "RW" + std::string(54, 'A')),
                           file_text + "extra line\n"}) {
    auto parsed = parse_public_key(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().code(), "update_signature");
  }
}

TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
  auto public_key = *parse_public_key(key.public_key_file_text());
  // legacy false makes minisign prehash the file, and true passes -l. Each kind must parse to its
  // matching SignatureKind and verify in both text and base64 form.
  for (bool legacy : {false, true}) {
    auto text = sign_file(key, package, legacy);
    for (const auto& form : {text, base64_encode(text)}) {
      auto signature = parse_signature(form);
      ASSERT_TRUE(signature) << signature.error().message();
      EXPECT_EQ(signature->kind, legacy ? SignatureKind::Legacy : SignatureKind::Prehashed);
      EXPECT_TRUE(verify_signature(public_key, *signature, testing::bytes_of(contents)));
    }
  }
}

TEST_F(Minisign, VerificationFailsForAlteredDataAnotherKeyAndAnAlteredTrustedComment) {
  auto public_key = *parse_public_key(key.public_key_file_text());
  auto text = sign_file(key, package);

  for (bool legacy : {false, true}) {
    auto signature = *parse_signature(sign_file(key, package, legacy));
    auto altered = contents;
    // Flipping the low bit of the last character makes a one-bit change to the signed data.
    altered.back() ^= 1;
    auto result = verify_signature(public_key, signature, testing::bytes_of(altered));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "package signature does not match the package");
  }

  // Signed by other_key, the ids differ, so the message names both ids in the padded form that
  // commented_key_id produces.
  auto by_other = *parse_signature(sign_file(other_key, package));
  auto result = verify_signature(public_key, by_other, testing::bytes_of(contents));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "package was signed with key " + commented_key_id(other_key.public_key_file_text()) +
                                          ", not with the update key " + commented_key_id(key.public_key_file_text()));

  // Another key's signature presented under the update key's id.
  by_other.key_id = public_key.key_id;
  // With the id forced to match, the check must fail on the signature itself rather than on the id
  // comparison.
  result = verify_signature(public_key, by_other, testing::bytes_of(contents));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "package signature does not match the package");

  auto signature = *parse_signature(text);
  // Appending to the trusted comment leaves the file signature valid, but it must break the
  // separate signature over the comment.
  signature.trusted_comment += " file:other.tar.gz";
  result = verify_signature(public_key, signature, testing::bytes_of(contents));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "package signature's trusted comment has been altered");
}

TEST_F(Minisign, MalformedSignaturesAreRefused) {
  auto text = sign_file(key, package);
  // Returns line number index of text without its newline, found by skipping index newlines from
  // the start.
  auto line = [&](std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  auto signature_blob_with_algorithm = [&](const char* algorithm) {
    // Re-encode the signature line with another two-byte algorithm name.
    auto decoded = base64_decode(line(1)).value();
    decoded[0] = static_cast<std::uint8_t>(algorithm[0]);
    decoded[1] = static_cast<std::uint8_t>(algorithm[1]);
    return base64_encode(decoded);
  };
  // Bad forms: empty, garbage, base64 of garbage, the first two lines only, a signature line that
  // is not base64, a third line without the trusted prefix, a short last line, and an unknown
  // algorithm name.
  for (std::string bad : {std::string(""), std::string("garbage"), base64_encode("garbage"), line(0) + "\n" + line(1) + "\n",
                          replace_line(text, 1, "!!!"), replace_line(text, 2, "comment: no trusted prefix"),
                          replace_line(text, 3, "AAAA"), replace_line(text, 1, signature_blob_with_algorithm("XX"))}) {
    auto parsed = parse_signature(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().code(), "update_signature");
  }
}

}  // namespace
}  // namespace quorvane::updater
