/*
 * Wraps the update steps in one object that a caller drives in order: create checks the settings
 * and parses the public key, check fetches a manifest and may return an offer, download fetches
 * that offer's package and verifies its signature, and install unpacks the executable and swaps it
 * in. Every request goes through https_options, so all transfers share one CA bundle, user agent
 * and cancel flag. A VerifiedPackage can only come from download, because only Updater can build
 * one, so install never sees unverified bytes.
 */
#include "shell/updater/updater.hpp"

#include "shell/updater/installer.hpp"
#include "shell/updater/tar_gz.hpp"

namespace quorvane::updater {

Updater::Updater(UpdaterSettings settings, UpdaterOptions options, MinisignPublicKey key)
    : settings_(std::move(settings)), options_(std::move(options)), key_(key) {}

// Refuses settings with no endpoints, or with any endpoint that is not HTTPS, and parses the key
// before building anything. Every Updater made here therefore has at least one HTTPS endpoint and
// a usable key, and check relies on that.
Result<Updater> Updater::create(const UpdaterSettings& settings, UpdaterOptions options) {
  if (settings.endpoints.empty()) return std::unexpected(AppError::invalid("update_settings", "updater settings have no endpoints"));
  for (const auto& endpoint : settings.endpoints) {
    if (!is_https_url(endpoint)) {
      return std::unexpected(AppError::invalid("update_settings", "updater endpoints must be HTTPS addresses"));
    }
  }
  auto key = parse_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  return Updater(settings, std::move(options), *key);
}

HttpsOptions Updater::https_options(std::uint64_t max_bytes) const {
  HttpsOptions https;
  https.max_bytes = max_bytes;
  https.ca_file = options_.trusted_ca_file;
  https.user_agent = "quorvane/" + options_.current_version.to_string();
  // Each transfer shares the flag that cancel_transfers sets, so a running download and any later
  // one both see the stop.
  https.cancelled = cancelled_;
  return https;
}

Result<std::optional<UpdateOffer>> Updater::check() const {
  auto https = https_options(options_.max_manifest_bytes);
  // The same options, with this 60-second total limit, are used for each endpoint's request in
  // turn.
  https.total_timeout = std::chrono::seconds(60);
  std::optional<AppError> last_error;
  for (const auto& endpoint : settings_.endpoints) {
    auto body = https_get(endpoint, https);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                                   options_.target);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    // The first valid manifest decides the result: an older or equal version returns no offer, and
    // no later endpoint is asked.
    if (!is_newer(manifest->version, options_.current_version)) return std::optional<UpdateOffer>{};
    if (!manifest->package) {
      return std::unexpected(AppError::invalid("update_manifest", "update manifest offers no package for " + options_.target));
    }
    if (!is_https_url(manifest->package->url)) {
      return std::unexpected(AppError::invalid("update_manifest", "update manifest: package address is not HTTPS"));
    }
    return std::optional<UpdateOffer>{UpdateOffer{std::move(*manifest), options_.current_version.to_string()}};
  }
  // The loop only reaches this point after every endpoint failed, and each failure stored its
  // error. Since create requires at least one endpoint, last_error always holds the last failure
  // here.
  return std::unexpected(*last_error);
}

Result<VerifiedPackage> Updater::download(const UpdateOffer& offer, const DownloadEvents& events) const {
  if (!offer.manifest.package) {
    return std::unexpected(AppError::invalid("update_manifest", "update manifest offers no package for " + options_.target));
  }
  const auto& package = *offer.manifest.package;
  // The signature is read before any byte is fetched, so a broken one costs no download.
  auto signature = parse_signature(package.signature);
  if (!signature) return std::unexpected(signature.error());

  TransferObserver observer{events.started, events.progress};
  // The fetch is capped at max_package_bytes. The observer passes the announced length and each
  // chunk to the caller's started and progress callbacks.
  auto bytes = https_get(package.url, https_options(options_.max_package_bytes), &observer);
  if (!bytes) return std::unexpected(bytes.error());
  // finished fires once the bytes have all arrived and before verification, so it can be followed
  // by a signature error.
  if (events.finished) events.finished();

  // The signature covers the whole downloaded body. The bytes are wrapped as a VerifiedPackage
  // only after this check passes.
  if (auto verified = verify_signature(key_, *signature, *bytes); !verified) return std::unexpected(verified.error());
  return VerifiedPackage(std::move(*bytes));
}

Result<void> Updater::install(const VerifiedPackage& package) const {
#if defined(_WIN32)
  (void)package;
  return std::unexpected(AppError::invalid("update_install", "installing updates is not supported on this system yet"));
#else
  // When options name no executable, the running program's file is replaced.
  std::filesystem::path target = options_.executable;
  if (target.empty()) {
    auto running = running_executable();
    if (!running) return std::unexpected(running.error());
    target = *running;
  }
  // The target's file name picks the archive entry, and the unpacked size is capped separately
  // from the download size.
  auto executable = unpack_executable(package.bytes(), target.filename().string(), options_.max_unpacked_bytes);
  if (!executable) return std::unexpected(executable.error());
  // An archive entry with no bytes would leave an empty executable, so it is refused before
  // anything is written.
  if (executable->contents.empty()) {
    return std::unexpected(AppError::invalid("update_package", "update package's executable is empty"));
  }
  return replace_file_atomically(target, executable->contents);
#endif
}

}  // namespace quorvane::updater
