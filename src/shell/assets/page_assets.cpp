/*
 * Serves the embedded page. A request path is mapped to a table path and found by binary search in
 * the sorted entries, and its Brotli stream is decoded into fresh bytes on each get. The content
 * type comes from the extension, and the policy hashes from the shared list plus any per-document
 * list.
 */
#include "shell/assets/page_assets.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>
#include <openssl/evp.h>

#include "base/base64.hpp"

namespace quorvane {

const PageAssetEntry* PageAssetTable::find(std::string_view path) const {
  // lower_bound relies on files being sorted by the byte order of path; an unsorted table would
  // miss entries that exist.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const PageAssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> PageAssetTable::get(std::string_view path) const {
  const PageAssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->stored);
}

std::vector<PolicyHash> PageAssetTable::policy_hashes(std::string_view path) const {
  std::vector<PolicyHash> out(shared_hashes.begin(), shared_hashes.end());
  // Each matching document entry is appended after the shared hashes.
  for (const auto& doc : document_hashes)
    if (doc.path == path) out.insert(out.end(), doc.hashes.begin(), doc.hashes.end());
  return out;
}

std::string asset_path_for_request(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return "/index.html";
  // Only a leading slash is added; the result must match a table path exactly for find to accept
  // it.
  if (request_path.front() == '/') return std::string(request_path);
  std::string path(1, '/');
  path += request_path;
  return path;
}

std::string_view content_type_for_path(std::string_view path) {
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Kind, 14> kinds{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  }};
  // A path with no known extension, such as "/LICENSE", gets application/octet-stream; matching is
  // case-sensitive, so ".HTML" does too.
  for (const auto& k : kinds)
    if (path.size() >= k.ext.size() && path.substr(path.size() - k.ext.size()) == k.ext) return k.type;
  return "application/octet-stream";
}

std::optional<std::string> brotli_decode(std::string_view stored) {
  using State = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
  State state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  std::array<uint8_t, 65536> chunk{};
  size_t avail_in = stored.size();
  auto next_in = reinterpret_cast<const uint8_t*>(stored.data());
  for (;;) {
    size_t avail_out = chunk.size();
    uint8_t* next_out = chunk.data();
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    // Success with input left over means trailing bytes after the stream, which is refused.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    // The output chunk filled up; loop again to drain more with the input still pending.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or a truncated stream
  }
}

std::string sha256_policy_source(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_len, EVP_sha256(), nullptr);
  return "'sha256-" + base64_encode(std::span(digest.data(), digest_len)) + "'";
}

}  // namespace quorvane
