/*
 * Runs the file-dialog commands against the fixture's scripted dialogs. A case queues the answer
 * the next dialog returns (a path, a file URL, or nothing for a dismissed dialog), calls
 * import_archive or export_archive_template, then checks the reply, the options the dialog was
 * shown with and the files and status left behind. Imports end in the same status, settings entry
 * and stored workbook as import_from_path, and exports write the template workbook at the chosen
 * path. One case holds the dialog open to show the archive lock is free while it is shown.
 */
#include "command_fixture.hpp"
#include "commands/archive_commands.hpp"
#include "commands/file_dialog_commands.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::CommandTest;
using testing::error_record;
using testing::kEmptyStatus;

using FileDialogTest = CommandTest;

TEST_F(FileDialogTest, ImportShowsTheOpenDialogAndImportsTheChosenFile) {
  manage();
  app->dialogs_.answer(DialogFile{source});
  auto imported = call("import_archive");
  ASSERT_TRUE(imported.resolved) << imported.json;
  EXPECT_EQ(json::parse(imported.json)["originalName"], "My prompts.xlsx");
  EXPECT_EQ(status_json(), imported.json);
  EXPECT_EQ(settings_file()["archive"]["originalName"], "My prompts.xlsx");

  // Exactly one open dialog, titled for import and filtered to xlsx.
  ASSERT_EQ(app->dialogs_.opened.size(), 1u);
  const auto& options = app->dialogs_.opened[0];
  EXPECT_EQ(options.title, "Import prompt archive");
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "Excel workbook");
  EXPECT_EQ(options.filters[0].extensions, std::vector<std::string>{"xlsx"});

  // A second import in a row replaces the first; a file URL answer is converted.
  std::string url = "file://" + second_source.string();
  // A file URL answer is turned into a path before importing.
  app->dialogs_.answer(DialogFile{FileUrl{url}});
  auto second = call("import_archive");
  ASSERT_TRUE(second.resolved) << second.json;
  EXPECT_EQ(json::parse(status_json())["originalName"], "second.xlsx");
  EXPECT_EQ(settings_file()["archive"]["originalName"], "second.xlsx");
  // The stored workbook is now a copy of the second file.
  EXPECT_EQ(testing::read_file(data_dir / "prompt_archive.xlsx"), testing::read_file(second_source));
}

TEST_F(FileDialogTest, DismissedOrUnusableAnswersChangeNothing) {
  auto state = manage();
  ASSERT_TRUE(import_from_path(*app, *state, source).has_value());
  const auto status = status_json();
  const auto settings = settings_file();

  // A dismissed dialog gives import_cancelled.
  app->dialogs_.answer(std::nullopt);
  EXPECT_EQ(call("import_archive").json, error_record("import_cancelled", "import cancelled — no file selected"));

  // A URL that is not a local file cannot become a path and is refused as a catalog error.
  app->dialogs_.answer(DialogFile{FileUrl{"https://example.com/a.xlsx"}});
  EXPECT_EQ(call("import_archive").json,
            error_record("catalog", "could not convert file URL to path: https://example.com/a.xlsx"));

  app->dialogs_.answer(DialogFile{not_a_workbook});
  auto not_workbook = json::parse(call("import_archive").json);
  EXPECT_EQ(not_workbook["code"], "catalog");
  EXPECT_TRUE(not_workbook["message"].get<std::string>().starts_with("failed to open workbook "));

  // None of the three refusals changed the status, settings or stored workbook.
  EXPECT_EQ(status_json(), status);
  EXPECT_EQ(settings_file(), settings);
  EXPECT_EQ(testing::read_file(data_dir / "prompt_archive.xlsx"), testing::read_file(source));
}

TEST_F(FileDialogTest, ChosenPathsThatAreNotUtf8StayTextInEveryAnswer) {
  auto state = manage();
  const std::string folder = temp.path().string();

  // A file that is not a workbook: the answer is the error record, its path written as text.
  testing::write_file(temp / "notes\xff.xlsx", "just text");
  app->dialogs_.answer(DialogFile{temp / "notes\xff.xlsx"});
  EXPECT_EQ(call("import_archive").json,
            error_record("catalog", "failed to open workbook " + folder + "/notes\uFFFD.xlsx: Not a zip archive"));
  EXPECT_EQ(status_json(), kEmptyStatus);

  // A workbook with such a name imports under the fallback name, into files that stay valid JSON.
  std::filesystem::copy_file(source, temp / "odd\xff.xlsx");
  app->dialogs_.answer(DialogFile{temp / "odd\xff.xlsx"});
  auto imported = call("import_archive");
  ASSERT_TRUE(imported.resolved) << imported.json;
  // The name cannot be shown as text, so the import records the fallback name prompt_archive.xlsx
  // everywhere.
  EXPECT_EQ(json::parse(imported.json)["originalName"], "prompt_archive.xlsx");
  EXPECT_EQ(settings_file()["archive"]["originalName"], "prompt_archive.xlsx");
  EXPECT_EQ(json::parse(testing::read_file(data_dir / "archive_meta.json"))["originalName"], "prompt_archive.xlsx");

  // The template: the chosen path answered as text, a failure as a record.
  app->dialogs_.answer(DialogFile{temp / "t\xff.xlsx"});
  auto exported = call("export_archive_template");
  ASSERT_TRUE(exported.resolved) << exported.json;
  // The reply shows the replacement character, while the file is written under the real byte name.
  EXPECT_EQ(json::parse(exported.json), folder + "/t\uFFFD.xlsx");
  EXPECT_TRUE(std::filesystem::exists(temp / "t\xff.xlsx"));

  app->dialogs_.answer(DialogFile{temp / "no\xff folder" / "t.xlsx"});
  auto failed = call("export_archive_template");
  ASSERT_FALSE(failed.resolved);
  const auto record = json::parse(failed.json);
  EXPECT_EQ(record["code"], "catalog");
  const std::string message = record["message"];
  // The message ends with the text form of the path and the system's reason.
  EXPECT_TRUE(message.ends_with(folder + "/no\uFFFD folder/t.xlsx: No such file or directory")) << message;
}

TEST_F(FileDialogTest, ExportRefusesAPathHoldingANul) {
  // The explicit length keeps the NUL; cut there, the path would name t.xlsx.
  const std::filesystem::path path = (temp / "t.xlsx").string() + std::string("\0junk", 5);
  app->dialogs_.answer(DialogFile{path});
  EXPECT_EQ(call("export_archive_template").json,
            error_record("catalog", "xlsx write failed: " + path.string() + ": the path holds a NUL character"));
  // Nothing is written under the shorter name.
  EXPECT_FALSE(std::filesystem::exists(temp / "t.xlsx"));
}

TEST_F(FileDialogTest, CommandsKeepWorkingWhileTheOpenDialogIsShown) {
  manage();
  app->dialogs_.hold();
  app->dialogs_.answer(DialogFile{source});
  auto import = send("import_archive");
  // Waits until the dialog is open before checking the state while the dialog is held.
  app->dialogs_.wait_until_open();
  EXPECT_EQ(status_json(), kEmptyStatus);  // the lock is free while the dialog is open
  // The import stays pending as long as the dialog is held.
  EXPECT_FALSE(import.ready_within(std::chrono::milliseconds(50)));
  app->dialogs_.release();
  EXPECT_TRUE(import.get().resolved);
  // Once released, the chosen file is imported.
  EXPECT_EQ(json::parse(status_json())["loaded"], true);
}

TEST_F(FileDialogTest, ExportWritesTheTemplateToTheChosenPath) {
  auto target = temp / "out" / "template.xlsx";
  std::filesystem::create_directories(target.parent_path());
  // Old bytes are put there first to show the export replaces an existing file.
  testing::write_file(target, "old content");
  app->dialogs_.answer(DialogFile{target});
  auto exported = call("export_archive_template");
  ASSERT_TRUE(exported.resolved) << exported.json;
  EXPECT_EQ(exported.json, json(target.string()).dump());
  auto written = testing::read_file(target);
  EXPECT_TRUE(written.starts_with("PK"));  // a zip container replaced the old bytes

  ASSERT_EQ(app->dialogs_.saved.size(), 1u);
  const auto& options = app->dialogs_.saved[0];
  EXPECT_EQ(options.title, "Save archive template");
  // The save dialog offers prompt_archive_template.xlsx as the default name.
  EXPECT_EQ(options.default_name, "prompt_archive_template.xlsx");
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "Excel workbook");
  EXPECT_EQ(options.filters[0].extensions, std::vector<std::string>{"xlsx"});
}

TEST_F(FileDialogTest, ExportAnswersCancellationAndFailuresWithoutWriting) {
  app->dialogs_.answer(std::nullopt);
  EXPECT_EQ(call("export_archive_template").json,
            error_record("export_cancelled", "export cancelled — no path selected"));

  // A file URL with a host part cannot be converted and is refused.
  app->dialogs_.answer(DialogFile{FileUrl{"file://server/share/t.xlsx"}});
  EXPECT_EQ(call("export_archive_template").json,
            error_record("catalog", "could not convert file URL to path: file://server/share/t.xlsx"));

  app->dialogs_.answer(DialogFile{temp / "missing-folder" / "t.xlsx"});
  auto failed = json::parse(call("export_archive_template").json);
  EXPECT_EQ(failed["code"], "catalog");
  EXPECT_TRUE(failed["message"].get<std::string>().starts_with("xlsx write failed: "));
  // A failed write does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(temp / "missing-folder"));

  // A name without the extension is written exactly as chosen.
  app->dialogs_.answer(DialogFile{FileUrl{"file://" + (temp / "no%20ext").string()}});
  auto exported = call("export_archive_template");
  ASSERT_TRUE(exported.resolved) << exported.json;
  EXPECT_EQ(exported.json, json((temp / "no ext").string()).dump());
  EXPECT_TRUE(std::filesystem::exists(temp / "no ext"));
}

}  // namespace
}  // namespace quorvane
