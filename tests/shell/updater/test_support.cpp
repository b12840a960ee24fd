/*
 * Implements the test helpers: temporary directories, running external tools, reading and writing
 * files, and making certificates, minisign keys, signatures and tar.gz archives with openssl,
 * minisign and tar. Every tool runs through spawn, which gives the child /dev/null as standard
 * input and picks where its output goes. run_program waits for the tool and returns its exit code,
 * and each maker throws when that code is not zero. HttpsServer starts a Python server script,
 * reads the port it prints on its first line, and later stops it with SIGTERM.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quorvane::updater::testing {
namespace {

// The pointers point into argv's strings, so argv must outlive the result. The trailing nullptr
// ends the list, as exec expects.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// Returns the child's pid, or -1 if posix_spawnp fails. A stdout_fd of -1 sends output to
// /dev/null, and a stderr_fd of -1 leaves the parent's standard error.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  auto args = c_argv(argv);
  pid_t pid = -1;
  // posix_spawnp looks up args[0] on PATH and passes the parent's environment.
  int status = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return status == 0 ? pid : -1;
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp rewrites the six X's in place, which is why the pattern is a writable std::string.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-updater-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int run_program(const std::vector<std::string>& argv) {
  // The tool's diagnostics are shown only when it fails.
  FILE* diagnostics = std::tmpfile();
  pid_t pid = spawn(argv, -1, diagnostics ? ::fileno(diagnostics) : -1);
  int status = 0;
  // waitpid is called only for a child that started; a pid of -1 leaves exited false.
  bool exited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
  // A tool that never started, or was ended by a signal, reports -1.
  int code = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (diagnostics) {
    if (code != 0) {
      // Rewinds to the start so that the text the tool wrote can be copied to this process's
      // stderr.
      std::rewind(diagnostics);
      char buffer[4096];
      std::size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, diagnostics)) > 0) std::fwrite(buffer, 1, got, stderr);
    }
    std::fclose(diagnostics);
  }
  return code;
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  // trunc replaces earlier contents. The stream state after writing reports any failure, including
  // a failure to open.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  // Streaming rdbuf copies the whole file, binary bytes included.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

Certificate make_loopback_certificate(const std::filesystem::path& dir) {
  Certificate certificate{dir / "server-cert.pem", dir / "server-key.pem"};
  int status = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", certificate.key.string(), "-out",
                            certificate.cert.string()});
  if (status != 0) throw std::runtime_error("openssl could not make a certificate");
  return certificate;
}

SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name) {
  SigningKey key{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a key without a password, and -f overwrites existing files.
  int status = run_program({"minisign", "-G", "-W", "-f", "-p", key.public_key.string(), "-s", key.secret_key.string()});
  if (status != 0) throw std::runtime_error("minisign could not make a key pair");
  return key;
}

std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy,
                      const std::string& trusted_comment) {
  // The signature goes beside the file as .minisig, and signing again overwrites it.
  auto signature = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_key.string(), "-m", file.string(),
                                   "-x", signature, "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign could not sign " + file.string());
  return read_file(signature);
}

void make_tar_gz(const std::filesystem::path& archive, const std::string& name, const std::string& contents) {
  TempDir staging;
  // name may contain slashes, so its parent directories are created first.
  auto file = staging / name;
  std::filesystem::create_directories(file.parent_path());
  write_file(file, contents);
  // 0755 stores the packed file as executable.
  std::filesystem::permissions(file, std::filesystem::perms(0755));
  if (run_program({"tar", "-czf", archive.string(), "-C", staging.path().string(), name}) != 0) {
    throw std::runtime_error("tar could not pack " + archive.string());
  }
}

HttpsServer::HttpsServer(const std::filesystem::path& root, const Certificate& certificate) {
  int pipe_fds[2];
  // Both ends are close-on-exec; the dup2 in spawn's file actions gives the child a descriptor 1
  // without the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn({"python3", QUORVANE_UPDATER_TEST_SERVER, root.string(), certificate.cert.string(),
                certificate.key.string()},
               pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string line;
  pollfd readable{pipe_fds[0], POLLIN, 0};
  // Reads until a newline arrives, a read returns 0 or fails, or 10 seconds pass with no data. A
  // failed spawn (pid -1) skips the loop.
  while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
    char buffer[64];
    ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  // atoi gives 0 for text that does not start with a number, which the check below treats as a
  // failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    // stop kills and reaps the child if it was spawned, before the throw leaves the constructor.
    stop();
    throw std::runtime_error("the test HTTPS server did not start");
  }
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::stop() {
  // pid_ is reset to -1 after waiting, so a second call (such as from the destructor after an
  // explicit stop) does nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace quorvane::updater::testing
