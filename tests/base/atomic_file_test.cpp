// Temporary files of atomic writes: their names, and what a start-time cleanup may take of them.
#include "base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bounded_call.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::directory_names;
using testing::finished_within;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The targets whose temporary files the cleanup may remove; other names of the same form belong to
// someone else.
constexpr std::array<std::string_view, 2> kTargets = {"prompt_archive.xlsx", "settings.json"};

// A temp name is a dot, a nonempty target, then an eleven-character suffix: .tmp- followed by
// exactly six ASCII letters or digits. The target is whatever lies between, so .a.tmp-b.tmp-XXXXXX
// names a.tmp-b.
TEST(AtomicFile, TempNamesHaveOneExactForm) {
  for (const char* name : {".prompt_archive.xlsx.tmp-Ab12Cd", ".settings.json.tmp-000000", ".x.tmp-zzzzzz",
                           ".a.tmp-b.tmp-XXXXXX"}) {
    EXPECT_TRUE(is_atomic_write_temp_name(name)) << name;
  }
  EXPECT_EQ(atomic_write_temp_target(".prompt_archive.xlsx.tmp-Ab12Cd"), "prompt_archive.xlsx");
  EXPECT_EQ(atomic_write_temp_target(".a.tmp-b.tmp-XXXXXX"), "a.tmp-b");
  EXPECT_EQ(atomic_write_temp_target("settings.json"), std::nullopt);
  // Rejected: no leading dot, a suffix of the wrong length, an uppercase TMP, trailing text after
  // the suffix, an empty or dot-only target, and a non-ASCII character in the suffix.
  for (const char* name : {"settings.json", "settings.json.tmp-Ab12Cd", ".settings.json.tmp-Ab12C",
                           ".settings.json.tmp-Ab12Cde", ".settings.json.tmp-Ab12C-", ".settings.json.TMP-Ab12Cd",
                           ".settings.json.tmp-Ab12Cd.bak", "..tmp-Ab12Cd", "...tmp-Ab12Cd", "..tmp-Ab12Cd-",
                           ".settings.json.tmp-Ab12Cé", ""}) {
    EXPECT_FALSE(is_atomic_write_temp_name(name)) << name;
  }
}

// A child process that starts `write_file_atomically` and stops in the middle of writing (its
// file size limit is hit and the signal handler stops it), holding its temporary file open.
pid_t start_a_write_and_stop_in_it(const std::filesystem::path& target) {
  // In the parent, fork returns the child's pid or -1, and the caller checks which.
  pid_t child = ::fork();
  if (child != 0) return child;
  struct sigaction stop_here {};
  // Raising SIGSTOP from the SIGXFSZ handler freezes the child inside the write, with its
  // temporary file still open.
  stop_here.sa_handler = [](int) { ::raise(SIGSTOP); };
  ::sigaction(SIGXFSZ, &stop_here, nullptr);
  // A 4096-byte size limit against a 64 KiB payload makes the write cross the limit partway
  // through.
  rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  (void)write_file_atomically(target, std::string(64 * 1024, 'w'));
  ::_exit(0);
}

TEST(AtomicFile, AnInterruptedWriteLeavesATempFileThatIsRemovedOnlyOnceItsWriterIsGone) {
  TempDir dir;
  pid_t writer = start_a_write_and_stop_in_it(dir / "prompt_archive.xlsx");
  ASSERT_GT(writer, 0);
  int status = 0;
  // With WUNTRACED, waitpid returns once the child stops, not only when it exits.
  ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
  ASSERT_TRUE(WIFSTOPPED(status));

  auto names = directory_names(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with(".prompt_archive.xlsx.tmp-")) << names[0];
  EXPECT_TRUE(is_atomic_write_temp_name(names[0])) << names[0];

  // A writer that is still at work (here: stopped) keeps its file.
  auto while_writing = remove_abandoned_temp_files(dir.path(), kTargets);
  EXPECT_TRUE(while_writing.removed.empty());
  EXPECT_TRUE(while_writing.failures.empty());
  EXPECT_EQ(directory_names(dir.path()), names);

  ::kill(writer, SIGKILL);
  // Reaping the killed child first ensures the cleanup sees its writer gone.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  auto after_kill = remove_abandoned_temp_files(dir.path(), kTargets);
  EXPECT_EQ(after_kill.removed, std::vector<std::filesystem::path>{dir / names[0]});
  EXPECT_TRUE(after_kill.failures.empty());
  EXPECT_TRUE(directory_names(dir.path()).empty());
}

TEST(AtomicFile, AMissingDirectoryHasNothingToRemove) {
  TempDir dir;
  // A missing directory gives neither removals nor failures.
  auto cleanup = remove_abandoned_temp_files(dir / "missing", kTargets);
  EXPECT_TRUE(cleanup.removed.empty());
  EXPECT_TRUE(cleanup.failures.empty());
}

TEST(AtomicFile, OnlyTheTemporaryFilesOfTheNamedTargetsAreRemoved) {
  TempDir dir;
  const std::vector<std::string> ours = {".prompt_archive.xlsx.tmp-Ab12Cd", ".settings.json.tmp-000000"};
  // The same form for other names: a user's editor or another program may write these.
  const std::vector<std::string> others = {".notes.txt.tmp-Ab12Cd", ".settings.json.bak.tmp-Ab12Cd",
                                           ".Settings.json.tmp-Ab12Cd", ".settings.tmp-Ab12Cd",
                                           ".prompt_archive.xlsx.tmp-Ab12Cd.tmp-Zz99Yy"};
  for (const auto& name : ours) write_file(dir / name, "interrupted");
  for (const auto& name : others) write_file(dir / name, "someone else's");

  // Only the two files named exactly after kTargets go. A different case, an extra name segment,
  // or a chained second .tmp- suffix leaves the file alone.
  auto cleanup = remove_abandoned_temp_files(dir.path(), kTargets);
  EXPECT_EQ(cleanup.removed.size(), ours.size());
  EXPECT_TRUE(cleanup.failures.empty());
  std::vector<std::string> left = others;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(directory_names(dir.path()), left);
  for (const auto& name : others) EXPECT_EQ(read_file(dir / name), "someone else's") << name;

  // With no targets nothing is anyone's to remove.
  write_file(dir / ours[0], "interrupted");
  // An empty target list matches no temp name, so nothing is removed.
  EXPECT_TRUE(remove_abandoned_temp_files(dir.path(), {}).removed.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / ours[0]));
}

// Binds a Unix socket at `path`; the descriptor stays open for the test's life.
int bind_socket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most sizeof sun_path minus one bytes are copied, so the zeroed last byte stays as the
  // terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // A failed socket or a failed bind both give -1, which the test asserts against.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

TEST(AtomicFile, OnlyRegularFilesAreReadAndNothingElseIsWaitedOn) {
  TempDir dir;
  write_file(dir / "plain", "content");
  std::filesystem::create_symlink(dir / "plain", dir / "link-to-plain");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe-with-writer").c_str(), 0600), 0);
  // A writer that holds the pipe open and never writes: a read would wait on it for good.
  const int writer = ::open((dir / "pipe-with-writer").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink(dir / "pipe", dir / "link-to-pipe");
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink("/dev/null", dir / "device");
  const int socket = bind_socket(dir / "socket");
  ASSERT_GE(socket, 0);

  struct Case {
    std::string name;
    std::expected<std::string, std::string> read;
    std::optional<std::string> special;
  };
  const std::string pipe = "Is a named pipe, not a regular file";
  // Each case pairs what read_whole_file returns with what special_file_error reports. A regular
  // file, directly or through a link, and a missing file are not special. A socket fails its read
  // with No such device or address, yet is reported as a socket.
  const std::vector<Case> cases = {
      {"plain", "content", std::nullopt},
      {"link-to-plain", "content", std::nullopt},
      {"pipe", std::unexpected(pipe), pipe},
      {"pipe-with-writer", std::unexpected(pipe), pipe},
      {"link-to-pipe", std::unexpected(pipe), pipe},
      {"folder", std::unexpected("Is a directory"), "Is a directory"},
      {"device", std::unexpected("Is a character device, not a regular file"),
       "Is a character device, not a regular file"},
      {"socket", std::unexpected("No such device or address"), "Is a socket, not a regular file"},
      {"missing", std::unexpected("No such file or directory"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    auto read = finished_within(10s, [path] { return read_whole_file(path); });
    ASSERT_TRUE(read.has_value()) << "the read did not return";
    EXPECT_EQ(*read, c.read);
    EXPECT_EQ(special_file_error(path), c.special);
  }

  // A NUL would make the system read the file named by the part before it.
  const std::filesystem::path with_nul = (dir / "plain").string() + std::string("\0x", 2);
  EXPECT_EQ(read_whole_file(with_nul), std::unexpected(std::string("the path holds a NUL character")));
  // special_file_error gives no reason for a path holding a NUL; only the read reports it.
  EXPECT_EQ(special_file_error(with_nul), std::nullopt);
  ::close(writer);
  ::close(socket);
}

}  // namespace
}  // namespace quorvane
