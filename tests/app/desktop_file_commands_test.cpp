#include "app/desktop_shell/desktop_file_commands.hpp"

#include "app/desktop_shell/desktop_shell_commands.hpp"
#include "app/desktop_shell_fakes.hpp"
#include "files/desktop/desktop_file_errors.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

using nlohmann::json;
using testing::read_whole_file;
namespace fs = std::filesystem;

std::string desktop_error_json(const files::DesktopFileError& error) {
  return ipc::serialize_command_error(files::to_command_error(error));
}

class DesktopFileCommands : public ::testing::Test {
 protected:
  DesktopFileCommands() : fakes(tree.path()) {
    auto opened = storage::open_database(data.path());
    EXPECT_TRUE(opened);
    state->data_dir = std::make_shared<const fs::path>(data.path());
    state->database = opened->database;
    fs::create_directories(workspace() / "src");
    fs::create_directories(tree / "outside");
    store_workspace("w", workspace());
    fixture.manage(state);
    register_desktop_shell_commands(fixture.table());
  }

  fs::path workspace() const { return tree / "ws"; }

  void store_workspace(const std::string& id, const fs::path& path, bool visible = true) {
    workspaces::WorkspaceRow row;
    row.id = id;
    row.path = path.string();
    row.name = id;
    row.last_opened_at = "2024-05-01T00:00:00.000Z";
    ASSERT_TRUE(workspaces::upsert_workspace_row(*state->database, row));
    if (!visible) {
      auto db = storage::lock_database(*state->database);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->connection().execute_batch("UPDATE workspaces SET is_visible = 0 WHERE id = '" + id + "'"));
    }
  }

  testing::Reply save_as(const std::string& suggestion, const std::string& content, const std::string& id = "w") {
    return fixture.call(
        "phase_ten_save_workspace_file_as",
        {{"request", {{"workspaceId", id}, {"suggestedRelativePath", suggestion}, {"content", content}}}});
  }
  void expect_error(const testing::Reply& reply, const files::DesktopFileError& error,
                    const std::string& context = {}) {
    EXPECT_FALSE(reply.answer.ok) << context;
    EXPECT_EQ(reply.answer.json, desktop_error_json(error)) << context;
  }

  testing::TempDir data;
  testing::TempDir tree;
  testing::InstalledDesktopFakes fakes;
  std::shared_ptr<ApplicationState> state = std::make_shared<ApplicationState>();
  testing::CommandFixture fixture;
};

TEST_F(DesktopFileCommands, AnUnknownOrHiddenWorkspaceFailsBeforeAnyDialog) {
  store_workspace("hidden", tree / "hidden-ws", false);
  expect_error(save_as("a.txt", "x", "missing"), files::desktop_file_errors::path_unavailable);
  expect_error(save_as("a.txt", "x", "hidden"), files::desktop_file_errors::path_unavailable);
  EXPECT_TRUE(fakes.dialogs->saves.empty());
}

TEST_F(DesktopFileCommands, TheDialogProposesTheSuggestionsNameInTheWorkspaceFolder) {
  fakes.dialogs->answer_cancel();
  EXPECT_EQ(save_as("src\\main.rs", "x").answer.json, "null");
  const auto& options = fakes.dialogs->saves.at(0);
  EXPECT_EQ(options.title, "Save workspace file as");
  EXPECT_EQ(options.folder, workspace());
  EXPECT_EQ(options.file_name, "main.rs");
  EXPECT_TRUE(options.filters.empty());

  // No name to propose: the fallback, then a refusal once the dialog has closed.
  fakes.dialogs->answer_path(workspace() / "x.txt");
  expect_error(save_as("", "x"), files::desktop_file_errors::invalid_path);
  EXPECT_EQ(fakes.dialogs->saves.at(1).file_name, "brindlemoor-file.txt");
  EXPECT_FALSE(fs::exists(workspace() / "x.txt"));
}

TEST_F(DesktopFileCommands, TheRequestIsJudgedAfterTheDialogEvenWhenCancelled) {
  struct Case {
    std::string suggestion;
    std::string content;
    std::optional<files::DesktopFileError> error;
  };
  const Case cases[] = {
      {"a.txt", std::string(max_save_as_bytes, 'c'), std::nullopt},
      {"a.txt", std::string(max_save_as_bytes + 1, 'c'), files::desktop_file_errors::invalid_argument},
      {"a.txt", std::string("a\0b", 3), files::desktop_file_errors::invalid_argument},
      {"a\\b.txt", "x", std::nullopt},
      {"./a.txt", "x", std::nullopt},
      {"../a.txt", "x", files::desktop_file_errors::invalid_path},
      {"a//b.txt", "x", files::desktop_file_errors::invalid_path},
      {"a/", "x", files::desktop_file_errors::invalid_path},
      {"/a.txt", "x", files::desktop_file_errors::invalid_path},
      {"C:/a.txt", "x", files::desktop_file_errors::invalid_path},
      {"C:\\a.txt", "x", files::desktop_file_errors::invalid_path},
      {std::string(4097, 'a'), "x", files::desktop_file_errors::invalid_path},
  };
  for (const auto& c : cases) {
    fakes.dialogs->answer_cancel();
    auto reply = save_as(c.suggestion, c.content);
    if (c.error) {
      expect_error(reply, *c.error, c.suggestion.substr(0, 40));
    } else {
      EXPECT_EQ(reply.answer.json, "null") << c.suggestion;
    }
  }
  EXPECT_EQ(fakes.dialogs->saves.size(), std::size(cases));
}

TEST_F(DesktopFileCommands, OnlyFilesInsideTheWorkspaceAreWritten) {
  fs::create_directory_symlink(tree / "outside", workspace() / "away");
  std::ofstream(tree / "outside" / "keep.txt") << "outside";
  struct Case {
    fs::path chosen;
    files::DesktopFileError error;
  };
  const Case cases[] = {
      {tree / "outside" / "new.txt", files::desktop_file_errors::path_escape},
      {workspace() / "away" / "new.txt", files::desktop_file_errors::path_escape},
      {workspace() / "away" / "keep.txt", files::desktop_file_errors::path_escape},
      {workspace(), files::desktop_file_errors::path_escape},
      {workspace() / "src", files::desktop_file_errors::invalid_argument},
      {workspace() / "missing" / "new.txt", files::desktop_file_errors::path_unavailable},
      {"relative.txt", files::desktop_file_errors::invalid_path},
      {"/", files::desktop_file_errors::invalid_path},
  };
  for (const auto& c : cases) {
    fakes.dialogs->answer_path(c.chosen);
    expect_error(save_as("a.txt", "written"), c.error, c.chosen.string());
  }
  EXPECT_EQ(read_whole_file(tree / "outside" / "keep.txt"), "outside");
  EXPECT_FALSE(fs::exists(tree / "outside" / "new.txt"));
}

TEST_F(DesktopFileCommands, SavingCreatesOrOverwritesAndDescribesTheFile) {
  fakes.dialogs->answer_path(workspace() / "src" / "main.rs");
  auto created = save_as("src/main.rs", "fn main() {}\r\n");
  ASSERT_TRUE(created.answer.ok) << created.answer.json;
  EXPECT_EQ(read_whole_file(workspace() / "src" / "main.rs"), "fn main() {}\r\n");
  const auto saved = created.value();
  EXPECT_TRUE(created.answer.json.starts_with(
      R"({"content":"fn main() {}\r\n","encoding":"utf8","kind":"text","mediaType":"text/plain","modifiedAt":)"))
      << created.answer.json;
  EXPECT_TRUE(created.answer.json.ends_with(R"(,"name":"main.rs","relativePath":"src/main.rs","size":14})"));
  EXPECT_GT(saved["modifiedAt"].get<std::uint64_t>(), 0U);

  // An existing file is cut and rewritten; a link inside the workspace to a
  // file inside it writes that file.
  fs::create_symlink(workspace() / "src" / "main.rs", workspace() / "alias.rs");
  fakes.dialogs->answer_url("file://" + (workspace() / "alias.rs").string());
  auto through_link = save_as("alias.rs", "short");
  ASSERT_TRUE(through_link.answer.ok) << through_link.answer.json;
  EXPECT_EQ(read_whole_file(workspace() / "src" / "main.rs"), "short");
  EXPECT_EQ(through_link.value()["relativePath"], "src/main.rs");
  EXPECT_TRUE(fs::is_symlink(workspace() / "alias.rs"));
}

TEST_F(DesktopFileCommands, ShowInExplorerOpensTheCanonicalFolder) {
  fs::create_directory_symlink(workspace(), tree / "ws-link");
  store_workspace("linked", tree / "ws-link");
  auto shown = fixture.call("phase_ten_show_workspace_in_explorer", {{"request", {{"workspaceId", "linked"}}}});
  EXPECT_EQ(shown.answer.json, "null");
  EXPECT_EQ(fakes.opener->opened, std::vector{fs::canonical(workspace()).string()});

  EXPECT_FALSE(fixture.call("phase_ten_show_workspace_in_explorer", {{"request", {{"workspaceId", "w"}, {"x", 1}}}})
                   .plain_failure()
                   .empty());
  fakes.opener->fails = true;
  expect_error(fixture.call("phase_ten_show_workspace_in_explorer", {{"request", {{"workspaceId", "w"}}}}),
               files::desktop_file_errors::operation_failed);
  fs::remove_all(workspace());
  expect_error(fixture.call("phase_ten_show_workspace_in_explorer", {{"request", {{"workspaceId", "w"}}}}),
               files::desktop_file_errors::path_unavailable);
}

TEST_F(DesktopFileCommands, TerminalClipboardWritesNeedTheSettingAndAPlainText) {
  auto copy = [&](const std::string& text) {
    return fixture.call("phase_ten_write_terminal_clipboard", {{"request", {{"text", text}}}});
  };
  expect_error(copy("x"), files::desktop_file_errors::invalid_argument);
  ASSERT_TRUE(storage::write_runtime_meta(*state->database, storage::meta_keys::runtime_preferences,
                                          R"({"terminal":{"osc52ClipboardWrite":false}})"));
  expect_error(copy("x"), files::desktop_file_errors::invalid_argument);
  EXPECT_TRUE(fakes.clipboard->texts.empty());

  ASSERT_TRUE(storage::write_runtime_meta(*state->database, storage::meta_keys::runtime_preferences,
                                          R"({"terminal":{"osc52ClipboardWrite":true}})"));
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {std::string(max_terminal_clipboard_bytes, 't'), true},
      {"", true},
      {std::string(max_terminal_clipboard_bytes + 1, 't'), false},
      {"a\x1b]52;c;b\x07", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    auto reply = copy(c.text);
    if (c.accepted) {
      EXPECT_EQ(reply.answer.json, "true");
      EXPECT_EQ(fakes.clipboard->texts.back(), c.text);
    } else {
      expect_error(reply, files::desktop_file_errors::invalid_argument);
    }
  }
  EXPECT_EQ(fakes.clipboard->texts.size(), 2U);
  fakes.clipboard->fails = true;
  expect_error(copy("x"), files::desktop_file_errors::operation_failed);
}

TEST_F(DesktopFileCommands, TerminalClipboardRequestsHoldTheTextAndNothingElse) {
  ASSERT_TRUE(storage::write_runtime_meta(*state->database, storage::meta_keys::runtime_preferences,
                                          R"({"terminal":{"osc52ClipboardWrite":true}})"));
  for (const json& request : {json{{"text", "a"}, {"extra", "b"}}, json::object()}) {
    EXPECT_FALSE(fixture.call("phase_ten_write_terminal_clipboard", {{"request", request}}).plain_failure().empty())
        << request.dump();
  }
  EXPECT_TRUE(fakes.clipboard->texts.empty());
}

}  // namespace
}  // namespace brindlemoor::app
