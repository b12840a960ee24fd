#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// A source expression for a content security policy, computed at build time.
struct PolicyHash {
  enum class Directive { Script, Style };
  Directive directive = Directive::Script;
  std::string_view source;  // 'sha256-<base64>'
};

// One embedded file: its root-relative path ("/index.html") and one complete Brotli stream.
struct PageAssetEntry {
  std::string_view path;
  std::string_view stored;  // compressed bytes, read-only data of the executable
};

struct DocumentHashes {
  std::string_view path;
  std::span<const PolicyHash> hashes;
};

// The embedded page: a table sorted by path (byte order), so a lookup is a binary search that
// neither scans nor allocates.
struct PageAssetTable {
  std::span<const PageAssetEntry> files;
  std::span<const PolicyHash> shared_hashes;
  std::span<const DocumentHashes> document_hashes;

  // The stored stream for an exact, case-sensitive path, or nothing.
  const PageAssetEntry* find(std::string_view path) const;
  // The decoded bytes of a path; nothing when absent or when its stream does not decode.
  std::optional<std::string> get(std::string_view path) const;
  // Policy sources of a document: the shared ones plus that document's own.
  std::vector<PolicyHash> policy_hashes(std::string_view path) const;
};

// Maps the path part of a request under the page's origin to a table path: "" and "/" give
// "/index.html", a missing leading "/" is added.
std::string asset_path_for_request(std::string_view request_path);

// Content type by extension ("text/html", "text/javascript", "font/woff2", ...).
std::string_view content_type_for_path(std::string_view path);

// Decodes one whole Brotli stream; nothing when it is not a valid complete stream.
std::optional<std::string> brotli_decode(std::string_view stored);

// 'sha256-' + standard base64 digest, in apostrophes: the policy form of a script's hash.
std::string sha256_policy_source(std::string_view bytes);

}  // namespace quorvane
