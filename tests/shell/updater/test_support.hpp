#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::updater::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a program (looked up on PATH) with no standard input; its exit status, or -1.
int run_program(const std::vector<std::string>& argv);

void write_file(const std::filesystem::path& path, const std::string& contents);
std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> bytes_of(const std::string& text);

// A self-signed certificate for 127.0.0.1 and its key, made with openssl.
struct Certificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
Certificate make_loopback_certificate(const std::filesystem::path& dir);

// A minisign key pair without a password, made with the minisign tool.
struct SigningKey {
  std::filesystem::path public_key;
  std::filesystem::path secret_key;
  std::string public_key_file_text() const { return read_file(public_key); }
};
SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` with minisign (prehashed, or legacy when asked) and returns the signature file text.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy = false,
                      const std::string& trusted_comment = "timestamp:1700000000\tfile:package.tar.gz");

// A .tar.gz made with tar holding one file `name` with `contents`.
void make_tar_gz(const std::filesystem::path& archive, const std::string& name, const std::string& contents);

// The test's own HTTPS server on 127.0.0.1, serving `root`; stopped (by its process id) when
// destroyed.
class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& root, const Certificate& certificate);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();
  void stop();
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quorvane::updater::testing
