/*
 * Reads minisign public keys and signatures from text and checks a package's bytes against them
 * with libsodium's Ed25519 verification. Both parsers accept the plain file text or its base64
 * form through file_text and split it with lines_of. They then base64-decode fixed-size blobs
 * whose first two bytes name the algorithm and whose next eight bytes are the key id.
 * verify_signature needs a key and a signature whose key ids agree. It checks the signature over
 * the data, then the global signature over the signature and its trusted comment.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/base64.hpp"

namespace quorvane::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Blob layout: two algorithm bytes, an eight-byte key id, then a 32-byte key or a 64-byte
// signature, which is why the copies below start at offsets 2 and 10.
constexpr std::size_t public_key_blob_size = 2 + 8 + 32;
constexpr std::size_t signature_blob_size = 2 + 8 + 64;

AppError signature_error(std::string message) {
  return AppError::invalid("update_signature", std::move(message));
}

bool sodium_ready() {
  // The function-local static runs sodium_init once, even with several threads; a failure is kept,
  // so every later call fails too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits on '\n' and drops one trailing '\r' from each line. Text ending in a newline gives no
// empty last line, so "a\nb\n" gives ["a", "b"], but a blank line in the middle still counts as a
// line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The file text itself, or the file text decoded from its base64 form.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (starts_with(text, untrusted_prefix)) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  // The decoded text is returned untrimmed; callers trim it before splitting it into lines.
  if (!starts_with(trim(inner), untrusted_prefix)) return std::nullopt;
  return inner;
}

Result<MinisignPublicKey> parse_key_line(std::string_view line) {
  auto blob = base64_decode(trim(line));
  if (!blob || blob->size() != public_key_blob_size) {
    return std::unexpected(signature_error("update public key is not a valid minisign key"));
  }
  if ((*blob)[0] != 'E' || (*blob)[1] != 'd') {
    return std::unexpected(signature_error("update public key uses an unsupported algorithm"));
  }
  MinisignPublicKey key;
  std::copy_n(blob->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(blob->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  // The key file must be exactly the comment line and the key line; text in neither file form is
  // taken as the key line itself.
  if (auto whole = file_text(text)) {
    auto lines = lines_of(trim(*whole));
    if (lines.size() != 2) {
      return std::unexpected(signature_error("update public key is not a valid minisign key"));
    }
    return parse_key_line(lines[1]);
  }
  return parse_key_line(text);
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  auto whole = file_text(text);
  auto invalid = [] { return std::unexpected(signature_error("package signature is not a valid minisign signature")); };
  if (!whole) return invalid();
  auto lines = lines_of(trim(*whole));
  // The four lines are the untrusted comment, the signature blob, the trusted comment and the
  // global signature.
  if (lines.size() != 4 || !starts_with(lines[2], trusted_prefix)) return invalid();

  auto blob = base64_decode(trim(lines[1]));
  if (!blob || blob->size() != signature_blob_size) return invalid();
  MinisignSignature signature;
  if ((*blob)[0] == 'E' && (*blob)[1] == 'd') {
    signature.kind = SignatureKind::Legacy;
  } else if ((*blob)[0] == 'E' && (*blob)[1] == 'D') {
    signature.kind = SignatureKind::Prehashed;
  } else {
    return std::unexpected(signature_error("package signature uses an unsupported algorithm"));
  }
  std::copy_n(blob->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(blob->begin() + 10, signature.signature.size(), signature.signature.begin());

  // The trusted comment is stored without its prefix, and that bare text is what the global
  // signature is checked over below.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != signature.global_signature.size()) return invalid();
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(signature_error("signature library failed to start"));
  if (signature.key_id != key.key_id) {
    return std::unexpected(signature_error("package was signed with key " + key_id_text(signature.key_id) +
                                           ", not with the update key " + key_id_text(key.key_id)));
  }

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = data;
  // A prehashed signature signs the 64-byte BLAKE2b digest of the data; a legacy one signs the
  // data itself.
  if (signature.kind == SignatureKind::Prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
    return std::unexpected(signature_error("package signature does not match the package"));
  }

  // The global message is the 64 signature bytes followed by the trusted comment text.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(signature_error("package signature's trusted comment has been altered"));
  }
  return {};
}

std::string key_id_text(const KeyId& id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are written last to first, so the id {0x01, 0x02, ..., 0x08} gives "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += hex[*it >> 4];
    text += hex[*it & 0x0F];
  }
  return text;
}

}  // namespace quorvane::updater
