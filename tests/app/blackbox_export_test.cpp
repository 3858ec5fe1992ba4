#include "app/desktop_shell/blackbox_export.hpp"

#include "app/desktop_shell/desktop_shell_commands.hpp"
#include "app/desktop_shell_fakes.hpp"
#include "files/desktop/desktop_paths.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

using nlohmann::json;
using testing::read_whole_file;
namespace fs = std::filesystem;

std::string error_json(const files::DesktopFileError& error) {
  return ipc::serialize_command_error(files::to_command_error(error));
}

class BlackboxExport : public ::testing::Test {
 protected:
  BlackboxExport() : fakes(tree.path()) { register_desktop_shell_commands(fixture.table()); }

  testing::Reply save(const std::string& content, const std::string& name = "history.json",
                      const std::string& format = "json") {
    return fixture.call_request("phase_ten_save_blackbox_export",
                                {{"content", content}, {"defaultName", name}, {"format", format}});
  }

  testing::TempDir tree;
  testing::InstalledDesktopFakes fakes;
  testing::CommandFixture fixture;
};

TEST_F(BlackboxExport, TheDialogOffersTheFormatsFilterAndTheNamesLastComponent) {
  struct Case {
    std::string name;
    std::string format;
    std::string proposed;
    platform::FileTypeFilter filter;
  };
  const Case cases[] = {
      {"exports\\2025\\history.md", "markdown", "history.md", {"Markdown", {"md", "markdown"}}},
      {"a/b/history/./", "json", "history", {"JSON", {"json"}}},
      {"a/b/..", "json", "brindlemoor-blackbox-export", {"JSON", {"json"}}},
      {"C:\\", "json", "brindlemoor-blackbox-export", {"JSON", {"json"}}},
      {"C:", "json", "brindlemoor-blackbox-export", {"JSON", {"json"}}},
      {"\\\\server\\share", "json", "brindlemoor-blackbox-export", {"JSON", {"json"}}},
      {"\\\\?\\C:\\out\\log.json", "json", "log.json", {"JSON", {"json"}}},
  };
  for (const auto& c : cases) {
    fakes.dialogs->answer_cancel();
    EXPECT_EQ(save("{}", c.name, c.format).answer.json, "null") << c.name;
    const auto& options = fakes.dialogs->saves.back();
    EXPECT_EQ(options.title, "Export Blackbox history");
    EXPECT_EQ(options.file_name, c.proposed) << c.name;
    EXPECT_EQ(options.folder, std::nullopt);
    ASSERT_EQ(options.filters.size(), 1U);
    EXPECT_EQ(options.filters[0].name, c.filter.name);
    EXPECT_EQ(options.filters[0].extensions, c.filter.extensions);
  }
  EXPECT_TRUE(fs::is_empty(tree.path()));

  // A format outside the two is refused by the reader, before any dialog.
  const auto shown = fakes.dialogs->saves.size();
  EXPECT_FALSE(save("{}", "a", "csv").plain_failure().empty());
  EXPECT_FALSE(fixture.call_request("phase_ten_save_blackbox_export", {{"content", ""}, {"defaultName", "a"}})
                   .plain_failure()
                   .empty());
  EXPECT_EQ(fakes.dialogs->saves.size(), shown);
}

TEST_F(BlackboxExport, TheTextIsWrittenWholeUnderTheChosenName) {
  fs::create_directories(tree / "real");
  fs::create_directory_symlink(tree / "real", tree / "link");
  const std::string content(max_blackbox_export_bytes, 'x');
  fakes.dialogs->answer_path(tree / "link" / "history");
  auto reply = save(content);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const fs::path written = fs::canonical(tree / "real") / "history";
  EXPECT_EQ(reply.value(), written.string());
  EXPECT_EQ(read_whole_file(written), content);

  // Saving over a file replaces all of it and keeps its permissions.
  ::chmod(written.c_str(), 0640);
  fakes.dialogs->answer_path(written);
  ASSERT_TRUE(save("# short", "h.md", "markdown").answer.ok);
  EXPECT_EQ(read_whole_file(written), "# short");
  EXPECT_EQ(fs::status(written).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(BlackboxExport, TheRequestIsJudgedAfterTheDialog) {
  const fs::path target = tree / "out.json";
  std::ofstream(target) << "kept";
  struct Case {
    std::string content;
    std::string name;
    files::DesktopFileError error;
  };
  const Case cases[] = {
      {std::string(max_blackbox_export_bytes + 1, 'x'), "a.json", files::desktop_file_errors::payload_too_large},
      {std::string("a\0b", 3), "a.json", files::desktop_file_errors::payload_too_large},
      {"{}", std::string(256, 'n'), files::desktop_file_errors::invalid_argument},
      {"{}", "", files::desktop_file_errors::invalid_argument},
      {"{}", "a\tb", files::desktop_file_errors::invalid_argument},
      {"{}", "a\u0085b", files::desktop_file_errors::invalid_argument},
  };
  for (const auto& c : cases) {
    fakes.dialogs->answer_path(target);
    EXPECT_EQ(save(c.content, c.name).answer.json, error_json(c.error)) << c.name.substr(0, 20);
    fakes.dialogs->answer_cancel();
    EXPECT_EQ(save(c.content, c.name).answer.json, error_json(c.error)) << c.name.substr(0, 20);
  }
  EXPECT_EQ(read_whole_file(target), "kept");
  EXPECT_TRUE(save("{}", std::string(255, 'n')).answer.ok);
}

TEST_F(BlackboxExport, PlacesThatCannotBeWrittenAnswerTheirOwnErrors) {
  fakes.dialogs->answer_failure();
  EXPECT_EQ(save("{}").answer.json, error_json(files::desktop_file_errors::operation_failed));
  fakes.dialogs->answer_path("relative/out.json");
  EXPECT_EQ(save("{}").answer.json, error_json(files::desktop_file_errors::invalid_path));
  fakes.dialogs->answer_path("/");
  EXPECT_EQ(save("{}").answer.json, error_json(files::desktop_file_errors::invalid_path));
  fakes.dialogs->answer_path(tree / "missing" / "out.json");
  EXPECT_EQ(save("{}").answer.json, error_json(files::desktop_file_errors::path_unavailable));

  // A failed write leaves the file it would have replaced as it was.
  fs::create_directories(tree / "target-is-a-folder");
  std::ofstream(tree / "target-is-a-folder" / "inside") << "kept";
  fakes.dialogs->answer_path(tree / "target-is-a-folder");
  EXPECT_EQ(save("{}").answer.json, error_json(files::desktop_file_errors::operation_failed));
  EXPECT_EQ(read_whole_file(tree / "target-is-a-folder" / "inside"), "kept");
}

}  // namespace
}  // namespace brindlemoor::app
