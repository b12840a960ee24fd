/*
 * Exercises the stored archive on disk: importing a workbook into a data directory, clearing it,
 * loading it back, and the helpers for the stored name, the import time and the metadata file.
 * Each test works in a fresh temporary directory where the fixture writes four sources: a valid
 * workbook, a second valid one with a single subject, one with no subjects, and plain text under
 * an .xlsx name. An import copies the bytes to prompt_archive.xlsx and writes archive_meta.json.
 * The tests check that a failing step leaves the in-memory state and the older files as they were.
 * Loading tolerates missing or undecodable metadata but fails on a read error, and a copy that no
 * longer opens starts empty.
 */
#include "archive/stored_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log_facade.hpp"
#include "bounded_call.hpp"
#include "temp_dir.hpp"
#include "workbook_fixture.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::directory_names;
using testing::finished_within;
using testing::FixtureWorkbook;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_workbook;

// Rebuilds the exact text expected in archive_meta.json: two-space indentation, importedAt before
// originalName, and no trailing newline. The name is inserted as it is, with no escaping.
std::string meta_text(std::string_view name, std::uint64_t seconds) {
  return "{\n  \"importedAt\": " + std::to_string(seconds) + ",\n  \"originalName\": \"" + std::string(name) + "\"\n}";
}

class StoredArchiveTest : public ::testing::Test {
 protected:
  // The sources are written before each test body runs, but the data directory is not created, so
  // tests can check whether an operation creates it.
  StoredArchiveTest() {
    write_workbook(source);
    FixtureWorkbook other;
    other.subjects = {{"Cara", "a painter"}};
    write_workbook(second_source, other);
    FixtureWorkbook empty;
    // Clearing the subjects gives a workbook that the import refuses with the no-subjects error
    // checked further down.
    empty.subjects.clear();
    write_workbook(no_subjects, empty);
    write_file(not_a_workbook, "just text");
  }

  // Files of the data directory with their content (directories marked).
  std::map<std::string, std::string> stored_files() const {
    // A missing data directory yields an empty map, so comparing two snapshots also notices a
    // directory that was created in between.
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(data_dir)) return files;
    for (const auto& name : directory_names(data_dir)) {
      auto path = data_dir / name;
      // Subdirectories are recorded as a marker and not walked; this is enough to compare the
      // files before and after a failed step.
      files[name] = std::filesystem::is_directory(path) ? "<dir>" : read_file(path);
    }
    return files;
  }

  TempDir temp;
  std::filesystem::path data_dir = temp / "home" / "share" / "com.quorvane.desktop";
  std::filesystem::path source = temp / "My prompts.xlsx";
  std::filesystem::path second_source = temp / "second.xlsx";
  std::filesystem::path no_subjects = temp / "empty.xlsx";
  std::filesystem::path not_a_workbook = temp / "notes.xlsx";
};

TEST_F(StoredArchiveTest, ImportCreatesTheDirectoryCopiesTheBytesAndWritesTheMetadata) {
  ArchiveState state;
  // The import time is stored in whole seconds from the clock, so it must lie between this reading
  // and a few seconds later.
  auto before = unix_seconds(std::chrono::system_clock::now());
  auto status = import_archive_file(state, source, data_dir);
  ASSERT_TRUE(status.has_value()) << fmt_app_error_display(status.error());

  ASSERT_TRUE(state.meta && state.catalog);
  EXPECT_EQ(state.meta->originalName, "My prompts.xlsx");
  EXPECT_GE(state.meta->importedAt, before);
  EXPECT_LE(state.meta->importedAt, before + 5);
  EXPECT_TRUE(status->loaded);
  EXPECT_EQ(status->originalName, "My prompts.xlsx");
  EXPECT_EQ(status->counts->subjects, 2u);
  EXPECT_EQ(status->counts->outfits, 2u);

  // The stored copy matches the source byte for byte, and the directory holds exactly these two
  // files, with no temporary files left behind.
  EXPECT_EQ(read_file(data_dir / "prompt_archive.xlsx"), read_file(source));
  EXPECT_EQ(read_file(data_dir / "archive_meta.json"), meta_text("My prompts.xlsx", state.meta->importedAt));
  EXPECT_EQ(directory_names(data_dir), (std::vector<std::string>{"archive_meta.json", "prompt_archive.xlsx"}));
}

TEST_F(StoredArchiveTest, AWorkbookThatDoesNotLoadChangesNothingAndCreatesNoDirectory) {
  ArchiveState state;
  // Three sources that fail to load: one with no subjects, one that is not a zip workbook, and one
  // that does not exist. Each gives a catalog error and leaves the directory uncreated, which
  // shows the workbook is read before anything is written.
  for (const auto& bad : {no_subjects, not_a_workbook, temp / "missing.xlsx"}) {
    auto status = import_archive_file(state, bad, data_dir);
    ASSERT_FALSE(status.has_value()) << bad;
    EXPECT_TRUE(status.error().is_catalog());
    EXPECT_FALSE(std::filesystem::exists(data_dir)) << bad;
    EXPECT_FALSE(state.catalog.has_value());
  }
  EXPECT_EQ(import_archive_file(state, no_subjects, data_dir).error(),
            AppError::catalog("workbook has no subjects — is this a valid prompt archive?"));

  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  auto files = stored_files();
  // After a good import, a failing one must leave both stored files unchanged and keep the earlier
  // meta.
  auto failed = import_archive_file(state, not_a_workbook, data_dir);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(stored_files(), files);
  EXPECT_EQ(state.meta->originalName, "My prompts.xlsx");
}

TEST_F(StoredArchiveTest, ASecondImportReplacesCopyMetadataAndState) {
  ArchiveState state;
  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  auto status = import_archive_file(state, second_source, data_dir);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->originalName, "second.xlsx");
  EXPECT_EQ(status->counts->subjects, 1u);
  EXPECT_EQ(read_file(data_dir / "prompt_archive.xlsx"), read_file(second_source));
  EXPECT_EQ(read_file(data_dir / "archive_meta.json"), meta_text("second.xlsx", state.meta->importedAt));
}

// Importing the stored copy onto itself must leave its bytes whole; the recorded name is then the
// copy's own file name.
TEST_F(StoredArchiveTest, ImportingTheStoredCopyItselfKeepsItWhole) {
  ArchiveState state;
  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  auto status = import_archive_file(state, data_dir / "prompt_archive.xlsx", data_dir);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(read_file(data_dir / "prompt_archive.xlsx"), read_file(source));
  EXPECT_EQ(status->originalName, "prompt_archive.xlsx");
}

TEST_F(StoredArchiveTest, FailuresOfTheFileStepsLeaveStateAndOlderFilesAsTheyWere) {
  ArchiveState state;
  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  // Kept so that each failing step below can be compared with the state from before it.
  const auto kept_meta = *state.meta;

  // The data directory cannot be created: a regular file stands where a parent should be.
  write_file(temp / "blocker", "x");
  // Creating the directory is the first file step, so its failure touches neither the state nor
  // any file.
  auto no_dir = import_archive_file(state, second_source, temp / "blocker" / "app");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error(), AppError::catalog("failed to create data dir: Not a directory"));
  EXPECT_EQ(state.meta, kept_meta);

  // The copy fails: a directory stands where the workbook copy goes.
  TempDir other;
  std::filesystem::create_directories(other / "prompt_archive.xlsx" / "inner");
  write_file(other / "archive_meta.json", "previous");
  // A separate directory keeps the real stored files intact. Its old metadata must survive, since
  // the copy fails before the metadata step.
  auto no_copy = import_archive_file(state, second_source, other.path());
  ASSERT_FALSE(no_copy.has_value());
  EXPECT_EQ(no_copy.error(),
            AppError::catalog("failed to save archive to " + (other / "prompt_archive.xlsx").string() + ": Is a directory"));
  EXPECT_EQ(read_file(other / "archive_meta.json"), "previous");
  EXPECT_EQ(directory_names(other.path()), (std::vector<std::string>{"archive_meta.json", "prompt_archive.xlsx"}));
  EXPECT_EQ(state.meta, kept_meta);

  // The metadata cannot be written: a directory stands where the file goes. The new copy stays.
  std::filesystem::remove(data_dir / "archive_meta.json");
  std::filesystem::create_directories(data_dir / "archive_meta.json" / "inner");
  // The metadata is written after the copy. Its failure leaves the new copy on disk, yet the state
  // keeps the first import's meta and its two-subject catalog.
  auto no_meta = import_archive_file(state, second_source, data_dir);
  ASSERT_FALSE(no_meta.has_value());
  EXPECT_EQ(no_meta.error(), AppError::catalog("meta write: Is a directory"));
  EXPECT_EQ(read_file(data_dir / "prompt_archive.xlsx"), read_file(second_source));
  EXPECT_EQ(state.meta, kept_meta);
  EXPECT_EQ(state.catalog->subjects().size(), 2u);
  EXPECT_EQ(directory_names(data_dir), (std::vector<std::string>{"archive_meta.json", "prompt_archive.xlsx"}));
}

TEST_F(StoredArchiveTest, OriginalNameAndImportTime) {
  // The name is the last path component. A component that is not UTF-8, the root, or a path ending
  // in .. falls back to the stored copy's name.
  EXPECT_EQ(original_name_of("/some/folder/My prompts.xlsx"), "My prompts.xlsx");
  EXPECT_EQ(original_name_of("relative.xlsx"), "relative.xlsx");
  EXPECT_EQ(original_name_of("/some/bad\xff.xlsx"), "prompt_archive.xlsx");
  EXPECT_EQ(original_name_of("/"), "prompt_archive.xlsx");
  EXPECT_EQ(original_name_of("/a/.."), "prompt_archive.xlsx");

  using std::chrono::system_clock;
  // Times before the epoch clamp to 0, and fractions of a second are dropped: 1700000000999 ms
  // gives 1700000000 s.
  EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::seconds(-86400))), 0u);
  EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::milliseconds(1700000000999))), 1700000000u);
}

TEST_F(StoredArchiveTest, ImportOfAFileWithANameThatIsNotUtf8StoresTheFallbackName) {
  // A source with such a name still imports; only the recorded name falls back.
  auto odd = temp / "odd\xff.xlsx";
  std::filesystem::copy_file(source, odd);
  ArchiveState state;
  auto status = import_archive_file(state, odd, data_dir);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->originalName, "prompt_archive.xlsx");
}

TEST_F(StoredArchiveTest, PathsHoldingANulOrBytesThatAreNotUtf8) {
  ArchiveState state;
  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  const auto kept_meta = *state.meta;
  const auto kept_files = stored_files();
  // Turns an error into the record sent to the caller and parses it back as JSON, so its code and
  // message fields can be checked.
  const auto record_of = [](const AppError& error) {
    return nlohmann::json::parse(app_error_to_invoke_error(AppError(error)));
  };

  // The file system would read second.xlsx: nothing is read, written or changed.
  const std::filesystem::path with_nul = second_source.string() + std::string("\0junk", 5);
  auto nul = import_archive_file(state, with_nul, data_dir);
  ASSERT_FALSE(nul.has_value());
  // The NUL is refused before any open, and the message keeps the whole path, NUL included.
  EXPECT_EQ(nul.error(), AppError::catalog("failed to open workbook " + with_nul.string() +
                                           ": the path holds a NUL character"));
  EXPECT_EQ(record_of(nul.error())["code"], "catalog");
  EXPECT_EQ(state.meta, kept_meta);
  EXPECT_EQ(stored_files(), kept_files);

  // A source that is not a workbook, named with a byte that is not UTF-8.
  const auto odd_text = temp / "notes\xff.xlsx";
  write_file(odd_text, "just text");
  auto not_workbook = import_archive_file(state, odd_text, data_dir);
  ASSERT_FALSE(not_workbook.has_value());
  // In the record, the byte that is not UTF-8 becomes U+FFFD, so the message stays valid JSON.
  EXPECT_EQ(record_of(not_workbook.error())["message"],
            "failed to open workbook " + temp.path().string() + "/notes\uFFFD.xlsx: Not a zip archive");
  EXPECT_EQ(stored_files(), kept_files);

  // A data directory whose path holds such a byte: its files stay valid JSON, its failures records.
  const auto odd_dir = temp / "data\xff";
  // A data directory whose name is not UTF-8 still takes an import, and its metadata file parses
  // back to the in-memory record.
  auto stored = import_archive_file(state, source, odd_dir);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(parse_archive_meta_text(read_file(odd_dir / "archive_meta.json")), *state.meta);
  std::filesystem::remove(odd_dir / "prompt_archive.xlsx");
  std::filesystem::create_directories(odd_dir / "prompt_archive.xlsx" / "inner");
  auto no_copy = import_archive_file(state, second_source, odd_dir);
  ASSERT_FALSE(no_copy.has_value());
  EXPECT_EQ(record_of(no_copy.error())["message"],
            "failed to save archive to " + temp.path().string() + "/data\uFFFD/prompt_archive.xlsx: Is a directory");
}

TEST_F(StoredArchiveTest, ClearRemovesBothFilesAndWorksWithNothingStored) {
  ArchiveState state;
  // Clearing with nothing stored succeeds, reports not loaded and still leaves the directory in
  // place.
  auto empty = clear_stored_archive(state, data_dir);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->loaded);
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));  // created although nothing was there

  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  // An unrelated file in the data directory survives the clear; only the copy and the metadata go.
  write_file(data_dir / "settings.json", "{}");
  ASSERT_TRUE(clear_stored_archive(state, data_dir).has_value());
  EXPECT_FALSE(state.meta || state.catalog);
  EXPECT_EQ(directory_names(data_dir), std::vector<std::string>{"settings.json"});
  // A second clear, with both files already gone, still succeeds.
  EXPECT_TRUE(clear_stored_archive(state, data_dir).has_value());
}

TEST_F(StoredArchiveTest, ClearFailuresKeepTheState) {
  ArchiveState state;
  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());

  // A directory named like the copy is refused, not removed.
  TempDir other;
  std::filesystem::create_directories(other / "prompt_archive.xlsx");
  // Clearing this directory is refused because a directory stands at the copy's path; the state
  // keeps its catalog.
  auto copy_dir = clear_stored_archive(state, other.path());
  ASSERT_FALSE(copy_dir.has_value());
  EXPECT_EQ(copy_dir.error(), AppError::catalog("failed to remove archive: Is a directory"));
  EXPECT_TRUE(state.catalog.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(other / "prompt_archive.xlsx"));

  // The metadata cannot be removed: the copy is already gone, the state stays.
  std::filesystem::remove(data_dir / "archive_meta.json");
  std::filesystem::create_directories(data_dir / "archive_meta.json");
  // The copy is removed before the metadata, so a metadata failure leaves the copy gone while the
  // state stays untouched.
  auto meta_dir = clear_stored_archive(state, data_dir);
  ASSERT_FALSE(meta_dir.has_value());
  EXPECT_EQ(meta_dir.error(), AppError::catalog("meta remove: Is a directory"));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "prompt_archive.xlsx"));
  EXPECT_TRUE(state.catalog.has_value() && state.meta.has_value());
}

TEST_F(StoredArchiveTest, WriteArchiveMetaWithoutARecordIgnoresWhatIsNotThere) {
  EXPECT_TRUE(write_archive_meta(data_dir, std::nullopt).has_value());
  // A dangling link counts as nothing there and is left alone.
  std::filesystem::create_symlink(temp / "nowhere", data_dir / "archive_meta.json");
  EXPECT_TRUE(write_archive_meta(data_dir, std::nullopt).has_value());
  // The dangling link is neither followed nor removed.
  EXPECT_TRUE(std::filesystem::is_symlink(data_dir / "archive_meta.json"));
}

TEST_F(StoredArchiveTest, LoadAcceptsEveryCombinationOfFiles) {
  // Nothing stored; the directory itself missing.
  auto nothing = load_stored_archive(data_dir);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->meta || nothing->catalog);
  EXPECT_FALSE(std::filesystem::exists(data_dir));

  std::filesystem::create_directories(data_dir);
  // Metadata without a copy: nothing, and the file stays.
  write_file(data_dir / "archive_meta.json", meta_text("a.xlsx", 5));
  // Metadata alone gives an empty state, and the file is not deleted.
  auto meta_only = load_stored_archive(data_dir);
  EXPECT_FALSE(meta_only->meta || meta_only->catalog);
  EXPECT_TRUE(std::filesystem::exists(data_dir / "archive_meta.json"));

  // Both.
  std::filesystem::copy_file(source, data_dir / "prompt_archive.xlsx");
  // With both files present, the meta is taken from the file as it was stored.
  auto both = load_stored_archive(data_dir);
  ASSERT_TRUE(both->catalog.has_value());
  EXPECT_EQ(both->meta, (ArchiveMeta{"a.xlsx", 5}));

  // A copy with undecodable, missing or directory metadata: the catalog alone.
  write_file(data_dir / "archive_meta.json", "{broken");
  // Undecodable metadata is dropped from the result but left on disk unchanged.
  EXPECT_FALSE(load_stored_archive(data_dir)->meta.has_value());
  EXPECT_TRUE(load_stored_archive(data_dir)->catalog.has_value());
  EXPECT_EQ(read_file(data_dir / "archive_meta.json"), "{broken");
  std::filesystem::remove(data_dir / "archive_meta.json");
  EXPECT_TRUE(load_stored_archive(data_dir)->catalog.has_value());
  std::filesystem::create_directories(data_dir / "archive_meta.json");
  auto meta_dir = load_stored_archive(data_dir);
  EXPECT_TRUE(meta_dir->catalog.has_value());
  EXPECT_FALSE(meta_dir->meta.has_value());
}

TEST_F(StoredArchiveTest, MetadataThatCannotBeReadFailsTheLoad) {
  std::filesystem::create_directories(data_dir);
  std::filesystem::copy_file(source, data_dir / "prompt_archive.xlsx");
  // A regular file whose read fails even for root: this process's memory file at offset 0.
  std::filesystem::create_symlink("/proc/self/mem", data_dir / "archive_meta.json");
  // Unlike a missing or undecodable file, a read error on the metadata fails the whole load.
  auto loaded = load_stored_archive(data_dir);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), AppError::catalog("meta read: Input/output error"));
}

TEST_F(StoredArchiveTest, ACopyThatNoLongerLoadsStartsEmptyWithOneWarning) {
  std::filesystem::create_directories(data_dir);
  write_file(data_dir / "prompt_archive.xlsx", "damaged");
  write_file(data_dir / "archive_meta.json", meta_text("a.xlsx", 5));

  std::vector<std::string> records;
  // The sink takes every level from Trace, so one recorded message shows the load logged exactly
  // one warning.
  set_log_sink([&](LogLevel level, std::string_view target, std::string_view message) {
    EXPECT_EQ(level, LogLevel::Warn);
    EXPECT_EQ(target, "quorvane::archive");
    records.emplace_back(message);
  }, LogLevel::Trace);
  auto loaded = load_stored_archive(data_dir);
  // The sink captures records by reference, so it is removed before records goes out of scope.
  set_log_sink(nullptr, LogLevel::Off);

  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->meta || loaded->catalog);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].starts_with("stored archive failed to load (catalog error: failed to open workbook "));
  EXPECT_TRUE(records[0].ends_with("); starting empty"));
  // The damaged copy stays on disk; loading does not delete it.
  EXPECT_EQ(read_file(data_dir / "prompt_archive.xlsx"), "damaged");

  // With the facade at its initial level nothing is written.
  EXPECT_FALSE(load_stored_archive(data_dir)->catalog.has_value());
}

TEST_F(StoredArchiveTest, AnImportSourceThatIsNotARegularFileIsRefusedWithoutWaitingOnIt) {
  ArchiveState state;
  ASSERT_TRUE(import_archive_file(state, source, data_dir).has_value());
  const auto kept_meta = *state.meta;
  const auto kept_files = stored_files();

  // A pipe with no writer would make a plain open for reading block. Each import therefore runs
  // under finished_within, whose empty result marks a call that did not return within ten seconds.
  ASSERT_EQ(::mkfifo((temp / "pipe.xlsx").c_str(), 0600), 0);
  // A link to the pipe is judged by the file it points to, not as a link.
  std::filesystem::create_symlink(temp / "pipe.xlsx", temp / "link-to-pipe.xlsx");
  std::filesystem::create_directories(temp / "folder.xlsx");
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {temp / "pipe.xlsx", "Is a named pipe, not a regular file"},
      {temp / "link-to-pipe.xlsx", "Is a named pipe, not a regular file"},
      {temp / "folder.xlsx", "Is a directory"},
      {"/dev/null", "Is a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto path = c.path;
    const auto dir = data_dir;
    // The lambda copies path and dir and uses its own scratch state, so it holds no references
    // into the fixture or the loop.
    auto imported = finished_within(10s, [path, dir] {
      ArchiveState scratch;
      return import_archive_file(scratch, path, dir);
    });
    ASSERT_TRUE(imported.has_value()) << "the import did not return";
    ASSERT_FALSE(imported->has_value());
    EXPECT_EQ(imported->error(), AppError::catalog("failed to open workbook " + c.path.string() + ": " + c.reason));
    EXPECT_EQ(stored_files(), kept_files);
  }
  EXPECT_EQ(state.meta, kept_meta);
}

TEST_F(StoredArchiveTest, StoredFilesThatAreNotRegularFilesStartEmptyWithAWarning) {
  std::filesystem::create_directories(data_dir);
  ASSERT_EQ(::mkfifo((data_dir / "prompt_archive.xlsx").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((data_dir / "archive_meta.json").c_str(), 0600), 0);

  // The sink holds a copy of the shared_ptr, so it owns a share of the records rather than a
  // reference into this frame.
  auto records = std::make_shared<std::vector<std::string>>();
  set_log_sink([records](LogLevel, std::string_view, std::string_view message) { records->emplace_back(message); },
               LogLevel::Warn);
  const auto dir = data_dir;
  auto loaded = finished_within(10s, [dir] { return load_stored_archive(dir); });
  set_log_sink(nullptr, LogLevel::Off);

  ASSERT_TRUE(loaded.has_value()) << "the load did not return";
  ASSERT_TRUE(loaded->has_value());
  EXPECT_FALSE((*loaded)->meta || (*loaded)->catalog);
  // Exactly one record, naming the copy's path as a named pipe.
  EXPECT_EQ(*records, std::vector<std::string>{"stored archive failed to load (catalog error: failed to open workbook " +
                                               (data_dir / "prompt_archive.xlsx").string() +
                                               ": Is a named pipe, not a regular file); starting empty"});

  // A regular copy next to a pipe for metadata: the catalog alone.
  std::filesystem::remove(data_dir / "prompt_archive.xlsx");
  std::filesystem::copy_file(source, data_dir / "prompt_archive.xlsx");
  // With a regular copy, the metadata pipe is passed over without blocking, and the result is the
  // catalog without meta.
  auto copy_only = finished_within(10s, [dir] { return load_stored_archive(dir); });
  ASSERT_TRUE(copy_only.has_value()) << "the load did not return";
  ASSERT_TRUE(copy_only->has_value());
  EXPECT_TRUE((*copy_only)->catalog.has_value());
  EXPECT_FALSE((*copy_only)->meta.has_value());
}

}  // namespace
}  // namespace quorvane
