#include "base/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace quorvane {
namespace {

// Bytes handed to OpenSSL per call: its lengths are int, and a multiple of three keeps every
// piece but the last free of padding.
constexpr std::size_t kBytesPerCall = 3 * 1024 * 1024;
constexpr std::size_t kTextPerCall = kBytesPerCall / 3 * 4;

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');  // EVP_EncodeBlock ends with a NUL
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerCall) {
    const auto piece = bytes.subspan(at, std::min(kBytesPerCall, bytes.size() - at));
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                        piece.data(), static_cast<int>(piece.size())));
  }
  text.resize(written);
  return text;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // EVP_DecodeBlock is lenient: it trims whitespace, reads "=" anywhere as zero bits and keeps
  // the padding as zero bytes. Only text that encodes back to itself is taken, which leaves exactly
  // the canonical form.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size(); at += kTextPerCall) {
    const auto piece = text.substr(at, kTextPerCall);
    const int length = EVP_DecodeBlock(bytes.data() + written, reinterpret_cast<const unsigned char*>(piece.data()),
                                       static_cast<int>(piece.size()));
    if (length < 0) return std::nullopt;
    written += static_cast<std::size_t>(length);
  }
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  if (written < padding) return std::nullopt;
  bytes.resize(written - padding);
  if (base64_encode(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace quorvane
