// Build-time tool: turns every file of the built page directory into a Brotli stream inside a
// generated C++ source holding the sorted, static asset table and the script's policy hash.
// Usage: quorvane_asset_gen <page dist dir> <output .cpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "shell/assets/page_assets.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kBrotliWindowBits = 22;

struct Asset {
  std::string path;
  std::string stored;
  bool is_script = false;
  std::string script_hash;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kBrotliWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

// Octal escapes are always three digits, so they never swallow a following character.
std::string c_string_literal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + bytes.size() / 16 * 4 + 2);
  out += '"';
  size_t col = 0;
  for (unsigned char c : bytes) {
    static const char* digits = "01234567";
    out += '\\';
    out += digits[(c >> 6) & 7];
    out += digits[(c >> 3) & 7];
    out += digits[c & 7];
    if (++col == 32) {
      out += "\"\n    \"";
      col = 0;
    }
  }
  out += '"';
  return out;
}

std::string escape_path(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorvane_asset_gen <dist dir> <output.cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  try {
    std::vector<Asset> assets;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      Asset a;
      a.path = "/" + fs::relative(entry.path(), dist).generic_string();
      std::string bytes = read_file(entry.path());
      a.stored = compress(bytes);
      if (a.path.ends_with(".js") || a.path.ends_with(".mjs")) {
        a.is_script = true;
        a.script_hash = quorvane::sha256_policy_source(bytes);
      }
      assets.push_back(std::move(a));
    }
    std::sort(assets.begin(), assets.end(), [](const Asset& x, const Asset& y) { return x.path < y.path; });

    std::ostringstream src;
    src << "// Generated from the built page by quorvane_asset_gen. Do not edit.\n"
        << "#include \"shell/assets/page_assets_embedded.hpp\"\n\n"
        << "namespace quorvane::generated {\nnamespace {\n\n"
        << "using quorvane::PageAssetEntry;\nusing quorvane::PolicyHash;\n"
        << "using quorvane::DocumentHashes;\nusing namespace std::string_view_literals;\n\n";
    for (size_t i = 0; i < assets.size(); ++i) {
      src << "// " << assets[i].path << "\nconstexpr char kAsset" << i << "[] =\n    "
          << c_string_literal(assets[i].stored) << ";\n\n";
    }
    src << "constexpr PageAssetEntry kEntries[] = {\n";
    for (size_t i = 0; i < assets.size(); ++i) {
      src << "    {\"" << escape_path(assets[i].path) << "\"sv, {kAsset" << i << ", sizeof(kAsset" << i
          << ") - 1}},\n";
    }
    if (assets.empty()) src << "    {\"\"sv, {}},\n";
    src << "};\n\n";
    src << "constexpr PolicyHash kSharedHashes[] = {\n";
    size_t script_count = 0;
    for (const auto& a : assets) {
      if (!a.is_script) continue;
      src << "    {PolicyHash::Directive::Script, \"" << a.script_hash << "\"sv},\n";
      ++script_count;
    }
    if (script_count == 0) src << "    {PolicyHash::Directive::Script, \"\"sv},\n";
    src << "};\n\n}  // namespace\n\n"
        << "quorvane::PageAssetTable embedded_page_assets() {\n"
        << "  return quorvane::PageAssetTable{\n"
        << "      std::span<const PageAssetEntry>(kEntries, " << assets.size() << "),\n"
        << "      std::span<const PolicyHash>(kSharedHashes, " << script_count << "),\n"
        << "      {}};\n}\n\n}  // namespace quorvane::generated\n";

    std::string text = src.str();
    if (fs::exists(output) && read_file(output) == text) return 0;  // keep the timestamp: no rebuild
    fs::create_directories(output.parent_path());
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + output.string());
  } catch (const std::exception& e) {
    std::cerr << "quorvane_asset_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
