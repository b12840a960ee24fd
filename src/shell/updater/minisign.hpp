#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace quorvane::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureKind { Legacy, Prehashed };

struct MinisignSignature {
  SignatureKind kind = SignatureKind::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key given as the key line alone, as the two-line key file, or as the base64 form of
// that file (how the build setting carries it).
Result<MinisignPublicKey> parse_public_key(std::string_view text);

// A signature given as the four-line signature file or as the base64 form of that file (how
// update manifests carry it).
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks the key id, the signature over the data (legacy: the data itself; prehashed: its
// BLAKE2b-512 digest) and the global signature over the signature and the trusted comment.
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data);

// Hex text of a key id as the signing tool prints it (most significant byte first).
std::string key_id_text(const KeyId& id);

}  // namespace quorvane::updater
