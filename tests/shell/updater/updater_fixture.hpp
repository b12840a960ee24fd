#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "shell/updater/updater.hpp"
#include "test_support.hpp"

namespace quorvane::updater::testing {

// A loopback HTTPS update server with a signing key, and a stand-in for the running executable
// in a directory of its own.
class UpdateServerFixture : public ::testing::Test {
 protected:
  // The script text is compared byte for byte by expect_executable_unchanged.
  static constexpr const char* old_program = "#!/bin/sh\necho quorvane 0.1.10\n";

  TempDir dir;
  // dir is declared first, so these paths built from it exist as values before SetUp runs.
  std::filesystem::path www = dir / "www";
  std::filesystem::path install_dir = dir / "install";
  std::filesystem::path executable = install_dir / "quorvane";
  Certificate certificate;
  SigningKey key;
  SigningKey other_key;
  std::unique_ptr<HttpsServer> server;

  // The server starts last, after www exists and the certificate it serves has been made.
  void SetUp() override {
    std::filesystem::create_directories(www);
    std::filesystem::create_directories(install_dir);
    write_file(executable, old_program);
    std::filesystem::permissions(executable, std::filesystem::perms(0755));
    certificate = make_loopback_certificate(dir.path());
    key = make_signing_key(dir.path(), "update");
    other_key = make_signing_key(dir.path(), "other");
    server = std::make_unique<HttpsServer>(www, certificate);
  }

  std::string new_program(const std::string& version) const { return "#!/bin/sh\necho quorvane " + version + "\n"; }

  struct Published {
    std::string url_path = "package.tar.gz";  // what the manifest names, relative to the server
    bool legacy = false;
    const SigningKey* signer = nullptr;
  };

  // Packs and signs the new executable and writes latest.json offering it.
  void publish(const std::string& version, const Published& how) {
    // The package is always written as package.tar.gz; url_path changes only the URL that the
    // manifest names.
    make_tar_gz(www / "package.tar.gz", "quorvane", new_program(version));
    auto signature = sign_file(how.signer ? *how.signer : key, www / "package.tar.gz", how.legacy);
    // A url_path starting with "http" is used as given; anything else is resolved against the test
    // server.
    std::string url = how.url_path.starts_with("http") ? how.url_path : server->url(how.url_path);
    // The signature field is base64 of the whole .minisig text. The windows entry makes the
    // updater pick its own target's entry.
    write_manifest(nlohmann::json{{"version", version},
                                  {"notes", "Release " + version},
                                  {"pub_date", "2026-12-01T10:00:00Z"},
                                  {"platforms",
                                   {{"windows-x86_64", {{"url", url + ".msi"}, {"signature", "unused"}}},
                                    {"linux-x86_64", {{"url", url}, {"signature", base64_encode(signature)}}}}}}
                       .dump());
  }
  void publish(const std::string& version) { publish(version, Published{}); }

  void write_manifest(const std::string& text) { write_file(www / "latest.json", text); }

  UpdaterSettings settings(const std::string& endpoint_path = "latest.json") const {
    // The endpoint list holds one URL, and the public key is passed as base64 of the key file
    // text.
    return UpdaterSettings{{server->url(endpoint_path)}, base64_encode(key.public_key_file_text()), "passive"};
  }

  UpdaterOptions options(bool trust_test_server = true) const {
    UpdaterOptions options;
    options.current_version = *parse_semver("0.1.10");
    options.target = "linux-x86_64";
    options.executable = executable;
    // With trust_test_server false, trusted_ca_file stays unset and the self-signed certificate is
    // not added.
    if (trust_test_server) options.trusted_ca_file = certificate.cert;
    return options;
  }

  Updater updater(const UpdaterSettings& s, bool trust_test_server = true) const {
    auto created = Updater::create(s, options(trust_test_server));
    // A create failure throws with its message, so the test stops at once.
    if (!created) throw std::runtime_error(std::string(created.error().message()));
    return std::move(*created);
  }
  Updater updater() const { return updater(settings()); }

  // The old executable is in place, unchanged, with its mode, and nothing was left beside it.
  void expect_executable_unchanged() const {
    EXPECT_EQ(read_file(executable), old_program);
    struct stat info {};
    ASSERT_EQ(::stat(executable.c_str(), &info), 0);
    // The mask drops the file-type bits and keeps the permission and special bits, which must
    // still be 0755.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    expect_nothing_beside_executable();
  }

  void expect_nothing_beside_executable() const {
    for (const auto& entry : std::filesystem::directory_iterator(install_dir)) {
      // Any entry other than the executable fails the test and is named in the message.
      EXPECT_EQ(entry.path(), executable) << "left behind: " << entry.path();
    }
  }
};

}  // namespace quorvane::updater::testing
