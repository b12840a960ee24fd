/*
 * Turns the JSON text of an update manifest into an UpdateManifest for one target, checking each
 * field's type as it reads it. parse_manifest is the entry point; the two helpers each read one
 * text field and turn a wrong type into an "update_manifest" invalid error. parse_manifest returns
 * that error at once, so only the first bad field is reported.
 */
#include "shell/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::updater {
namespace {

AppError manifest_error(std::string message) { return AppError::invalid("update_manifest", std::move(message)); }

// A missing key and an explicit null both give an empty optional; any other non-text value, such
// as a number, is an error.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(manifest_error(std::string("update manifest: \"") + key + "\" is not a text"));
  return std::optional<std::string>{it->get<std::string>()};
}

// An empty text counts as missing. `where` is put before the key in the message, so
// "platforms.linux-x86_64." with "url" names "platforms.linux-x86_64.url".
Result<std::string> required_text(const nlohmann::json& object, const std::string& where, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(manifest_error("update manifest: " + where + "\"" + key + "\" is missing or not a text"));
  }
  return it->get<std::string>();
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view target) {
  // With exceptions turned off, invalid JSON gives a discarded value instead of throwing.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::unexpected(manifest_error("update manifest is not valid JSON"));
  if (!json.is_object()) return std::unexpected(manifest_error("update manifest is not a JSON object"));

  UpdateManifest manifest;
  auto version = required_text(json, "", "version");
  if (!version) return std::unexpected(version.error());
  auto parsed = parse_semver(*version);
  if (!parsed) return std::unexpected(manifest_error("update manifest: version \"" + *version + "\" is not a semantic version"));
  manifest.version = *parsed;
  // The text as written is kept beside the parsed form, build metadata included.
  manifest.version_text = *version;

  auto notes = optional_text(json, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = *notes;
  auto date = optional_text(json, "pub_date");
  if (!date) return std::unexpected(date.error());
  manifest.pub_date = *date;

  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) {
    return std::unexpected(manifest_error("update manifest: \"platforms\" is missing or not an object"));
  }
  auto platform = platforms->find(std::string(target));
  // A target the manifest does not list gives the manifest with no package rather than an error.
  if (platform == platforms->end()) return manifest;
  if (!platform->is_object()) {
    return std::unexpected(manifest_error("update manifest: \"platforms." + std::string(target) + "\" is not an object"));
  }
  std::string where = "platforms." + std::string(target) + ".";
  auto url = required_text(*platform, where, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = required_text(*platform, where, "signature");
  if (!signature) return std::unexpected(signature.error());
  manifest.package = UpdatePackage{*url, *signature};
  return manifest;
}

}  // namespace quorvane::updater
