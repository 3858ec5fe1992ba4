#include "app/desktop_shell/desktop_shell_commands.hpp"

#include "app/desktop_shell/application_paths.hpp"
#include "app/desktop_shell/dialog_paths.hpp"
#include "app/desktop_shell/notifications.hpp"
#include "app/desktop_shell/shell_errors.hpp"
#include "app/desktop_shell_fakes.hpp"
#include "app/startup/generated_config.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

using nlohmann::json;
using testing::read_whole_file;
using testing::Reply;

std::string error_json(const ShellError& error) { return ipc::serialize_command_error(new_desktop_error(error)); }

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class DesktopShellCommands : public ::testing::Test {
 protected:
  DesktopShellCommands() : fakes(dir.path()) { register_desktop_shell_commands(fixture.table()); }

  Reply call(std::string_view command, json request) {
    return fixture.call(command, {{"request", std::move(request)}});
  }

  void expect_error(const Reply& reply, const ShellError& error, const std::string& context = {}) {
    EXPECT_FALSE(reply.answer.ok) << context;
    EXPECT_EQ(reply.answer.json, error_json(error)) << context;
  }

  testing::TempDir dir;
  testing::InstalledDesktopFakes fakes;
  testing::CommandFixture fixture;
};

TEST_F(DesktopShellCommands, RequestsThatCannotBeReadNeverGetAShellCode) {
  for (const json& accepted : {json::object(), json{{"any", 1}}, json::array()}) {
    EXPECT_TRUE(call("phase_three_first_run_status", accepted).answer.ok) << accepted;
  }
  for (const json& refused : {json(nullptr), json("x"), json(3), json::array({1})}) {
    EXPECT_FALSE(call("phase_three_first_run_status", refused).plain_failure().empty()) << refused;
  }
  EXPECT_EQ(fixture.call("phase_three_copy_text", json::object()).plain_failure(),
            "invalid args `request` for command `phase_three_copy_text`: command phase_three_copy_text missing "
            "required key request");
  EXPECT_FALSE(call("phase_three_save_dialog", {{"title", "t"}, {"filters", nullptr}}).plain_failure().empty());
  EXPECT_FALSE(call("phase_three_set_ui_scale", json::object()).plain_failure().empty());
  EXPECT_TRUE(fakes.dialogs->saves.empty());
  EXPECT_TRUE(fakes.windows->zooms.empty());
}

TEST_F(DesktopShellCommands, ApplicationPathsInDeclaredOrderWithoutCreatingAnything) {
  EXPECT_EQ(application_identifier, create_generated_context(nullptr).config.identifier);
  const auto root = dir.path().string();
  const std::string id(application_identifier);
  auto reply = call("phase_three_application_paths", json::object());
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  nlohmann::ordered_json expected;
  expected["appDataDir"] = root + "/data/" + id;
  expected["appConfigDir"] = root + "/data/" + id;
  expected["appCacheDir"] = root + "/cache/" + id;
  expected["appLogDir"] = root + "/cache/" + id + "/logs";
  expected["resourceDir"] = root + "/bin";
  expected["tempDir"] = root + "/tmp";
  EXPECT_EQ(reply.answer.json, expected.dump());
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));

  fakes.folders->temporary_folder = "relative/tmp";
  expect_error(call("phase_three_application_paths", json::object()), shell_errors::path_unavailable);
}

// The answer is joined as text; it must read as the joined paths did.
TEST_F(DesktopShellCommands, ApplicationPathsReadAsJoinedPathObjects) {
  const std::string id(application_identifier);
  const auto as_text = [](const std::filesystem::path& path) { return *absolute_path_text(path); };
  const std::vector<std::string> folders = {
      "/", "//", "/a/", "/a//", "/a/.", "/a/..", "/a b/c\\d", "/\"q\"/\x01/\xc3\xa9", "/bad\xff/\xe2\x82", "/end\xc3"};
  for (const std::string& folder : folders) {
    fakes.folders->data = folder;
    fakes.folders->cache = folder;
    fakes.folders->executable = folder;
    fakes.folders->temporary_folder = folder;
    const std::filesystem::path base(folder);
    nlohmann::ordered_json expected;
    expected["appDataDir"] = as_text(base / id);
    expected["appConfigDir"] = as_text(base / id);
    expected["appCacheDir"] = as_text(base / id);
    expected["appLogDir"] = as_text(base / id / "logs");
    expected["resourceDir"] = as_text(base);
    expected["tempDir"] = as_text(base);
    // The second call may be answered from the first.
    for (int i = 0; i < 2; ++i) {
      auto reply = call("phase_three_application_paths", json::object());
      ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
      EXPECT_EQ(reply.answer.json, expected.dump()) << folder;
    }
  }

  // A change of any one folder shows in the next answer.
  const auto answer = [&] { return json::parse(call("phase_three_application_paths", json::object()).answer.json); };
  fakes.folders->data = "/d";
  EXPECT_EQ(answer()["appDataDir"], "/d/" + id);
  fakes.folders->cache = "/c";
  EXPECT_EQ(answer()["appLogDir"], "/c/" + id + "/logs");
  fakes.folders->executable = "/e";
  EXPECT_EQ(answer()["resourceDir"], "/e");
  fakes.folders->temporary_folder = "/t";
  EXPECT_EQ(answer()["tempDir"], "/t");
  fakes.folders->temporary_folder = "relative";
  expect_error(call("phase_three_application_paths", json::object()), shell_errors::path_unavailable);
  fakes.folders->temporary_folder = "/t";
  EXPECT_EQ(answer()["appDataDir"], "/d/" + id);
}

TEST_F(DesktopShellCommands, FirstRunIsMarkedOnceCompleted) {
  const auto marker = fakes.folders->data / application_identifier / first_run_marker_name;
  EXPECT_EQ(call("phase_three_first_run_status", json::object()).answer.json, R"({"completed":false})");
  EXPECT_FALSE(std::filesystem::exists(fakes.folders->data));

  EXPECT_EQ(call("phase_three_complete_first_run", json::object()).answer.json, "null");
  EXPECT_EQ(read_whole_file(marker), "complete\n");
  EXPECT_TRUE(fakes.windows->maximizable);
  EXPECT_EQ(fakes.windows->maximize_calls, 1);
  EXPECT_EQ(call("phase_three_first_run_status", json::object()).answer.json, R"({"completed":true})");

  // An already maximised window is only made maximisable; a missing one is skipped.
  EXPECT_EQ(call("phase_three_complete_first_run", json::object()).answer.json, "null");
  EXPECT_EQ(fakes.windows->maximize_calls, 1);
  fakes.windows->main_exists = false;
  std::ofstream(marker) << "anything";
  EXPECT_EQ(call("phase_three_complete_first_run", json::object()).answer.json, "null");
  EXPECT_EQ(read_whole_file(marker), "complete\n");
}

TEST_F(DesktopShellCommands, AFolderInPlaceOfTheMarkerIsNotACompletedRun) {
  std::filesystem::create_directories(fakes.folders->data / application_identifier / first_run_marker_name);
  EXPECT_EQ(call("phase_three_first_run_status", json::object()).answer.json, R"({"completed":false})");
  expect_error(call("phase_three_complete_first_run", json::object()), shell_errors::os_operation_failed);

  fakes.folders->data = "relative";
  expect_error(call("phase_three_first_run_status", json::object()), shell_errors::path_unavailable);
}

json theme(json name = "Night", json version = 1) {
  return {{"format", "brindlemoor-theme"}, {"version", version}, {"theme", json::object()}, {"name", name}};
}

TEST_F(DesktopShellCommands, ThemeTextIsTestedBeforeAnyDialogOpens) {
  const std::string padded_valid = [] {
    std::string text = theme().dump();
    text.insert(text.size() - 1, ",\"pad\":\"" + std::string(32'768 - text.size() - 9, 'x') + "\"");
    return text;
  }();
  ASSERT_EQ(padded_valid.size(), 32'768U);
  struct Case {
    std::string text;
    std::optional<ShellError> error;
  };
  const Case cases[] = {
      {padded_valid, std::nullopt},
      {padded_valid + " ", shell_errors::theme_too_large},
      {"{\"format\":", shell_errors::theme_not_json},
      {"[]", shell_errors::theme_format_invalid},
      {R"({"format":"brindlemoor-theme","version":1.0,"theme":{},"name":"a"})", shell_errors::theme_format_invalid},
      {R"({"format":"brindlemoor-theme","version":1e0,"theme":{},"name":"a"})", shell_errors::theme_format_invalid},
      {theme("a", "1").dump(), shell_errors::theme_format_invalid},
      {R"({"format":"brindlemoor-theme","theme":{},"name":"a"})", shell_errors::theme_format_invalid},
      {R"({"format":"brindlemoor-theme","version":1,"theme":[],"name":"a"})", shell_errors::theme_format_invalid},
      {theme(repeat("\xE2\x82\xAC", 60)).dump(), std::nullopt},
      {theme(std::string(61, 'n')).dump(), shell_errors::theme_format_invalid},
      {theme("   ").dump(), shell_errors::theme_format_invalid},
      {theme("a\tb").dump(), shell_errors::theme_format_invalid},
      {theme("a\xC2\x85"
             "b")
           .dump(),
       shell_errors::theme_format_invalid},
  };
  for (const auto& c : cases) {
    fakes.dialogs->answer_cancel();
    auto reply = call("phase_three_export_theme", {{"text", c.text}});
    if (c.error) {
      expect_error(reply, *c.error, c.text.substr(0, 80));
    } else {
      EXPECT_EQ(reply.answer.json, "false") << c.text.substr(0, 80);
    }
  }
  EXPECT_EQ(fakes.dialogs->saves.size(), 2U);
}

TEST_F(DesktopShellCommands, ThemeIsWrittenUnchangedWhereTheUserChose) {
  const std::string text = R"({"format":"brindlemoor-theme", "version":1,"theme":{"a":1},"name":"N","extra":"kept"})";
  fakes.dialogs->answer_path(dir / "theme.json");
  EXPECT_EQ(call("phase_three_export_theme", {{"text", text}}).answer.json, "true");
  EXPECT_EQ(read_whole_file(dir / "theme.json"), text);
  const auto& options = fakes.dialogs->saves.at(0);
  EXPECT_EQ(options.title, "Export Brindlemoor theme");
  EXPECT_EQ(options.file_name, "custom.brindlemoor-theme.json");
  ASSERT_EQ(options.filters.size(), 1U);
  EXPECT_EQ(options.filters[0].name, "Brindlemoor theme");
  EXPECT_EQ(options.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_FALSE(options.folder);

  fakes.dialogs->answer_url("file://" + (dir / "from%20url.json").string());
  EXPECT_EQ(call("phase_three_export_theme", {{"text", text}}).answer.json, "true");
  EXPECT_EQ(read_whole_file(dir / "from url.json"), text);

  fakes.dialogs->answer_url("https://example.com/theme.json");
  expect_error(call("phase_three_export_theme", {{"text", text}}), shell_errors::path_unavailable);
  fakes.dialogs->answer_path("relative.json");
  expect_error(call("phase_three_export_theme", {{"text", text}}), shell_errors::path_unavailable);
  fakes.dialogs->answer_path(dir / "missing" / "theme.json");
  expect_error(call("phase_three_export_theme", {{"text", text}}), shell_errors::os_operation_failed);
  fakes.dialogs->answer_failure();
  expect_error(call("phase_three_export_theme", {{"text", text}}), shell_errors::os_operation_failed);
}

TEST_F(DesktopShellCommands, UiScaleIsBoundedAndGoesToTheCallingWindow) {
  for (const json& factor : {json(0.9), json(1.5), json(1), json(1.2345)}) {
    auto reply = fixture.call("phase_three_set_ui_scale", {{"request", {{"factor", factor}}}},
                              ipc::CallingWindow{"dictation", true});
    EXPECT_EQ(reply.answer.json, "null") << factor;
    EXPECT_TRUE(reply.answered_in_dispatch);
    EXPECT_EQ(fakes.windows->zooms.back(), std::pair(std::string("dictation"), factor.get<double>()));
  }
  for (double factor : {0.89, 1.51}) {
    EXPECT_EQ(call("phase_three_set_ui_scale", {{"factor", factor}}).answer.json,
              R"({"code":"scaleOutOfBounds","message":"UI scale must be finite and between 0.9 and 1.5."})");
  }
  EXPECT_EQ(fakes.windows->zooms.size(), 4U);
  auto foreign =
      fixture.call("phase_three_set_ui_scale", {{"request", {{"factor", 5}}}}, ipc::CallingWindow{"main", false});
  EXPECT_FALSE(foreign.plain_failure().empty());
  fakes.windows->zoom_fails = true;
  expect_error(call("phase_three_set_ui_scale", {{"factor", 1}}), shell_errors::os_operation_failed);
}

TEST_F(DesktopShellCommands, ClipboardTextIsBoundedInBytesAndFreeOfNul) {
  struct Case {
    std::string text;
    std::optional<ShellError> error;
  };
  const Case cases[] = {
      {std::string(50'000, 'a'), std::nullopt},
      {"", std::nullopt},
      {std::string(50'001, 'a'), shell_errors::clipboard_too_large},
      {repeat("\xE2\x82\xAC", 20'000), shell_errors::clipboard_too_large},
      {std::string(50'001, '\0'), shell_errors::clipboard_too_large},
      {std::string("a\0b", 3), shell_errors::clipboard_has_nul},
  };
  for (const auto& c : cases) {
    auto reply = call("phase_three_copy_text", {{"text", c.text}});
    if (c.error) {
      expect_error(reply, *c.error);
    } else {
      EXPECT_EQ(reply.answer.json, "null");
      EXPECT_EQ(fakes.clipboard->texts.back(), c.text);
    }
  }
  EXPECT_EQ(fakes.clipboard->texts.size(), 2U);
  fakes.clipboard->fails = true;
  expect_error(call("phase_three_copy_text", {{"text", "x"}}), shell_errors::os_operation_failed);
}

json filter(json name, json extensions) { return {{"name", name}, {"extensions", extensions}}; }

TEST_F(DesktopShellCommands, SaveDialogRequestsAreTestedInOrder) {
  const json nine =
      json::array({filter("a", {"a"}), filter("a", {"a"}), filter("a", {"a"}), filter("a", {"a"}), filter("a", {"a"}),
                   filter("a", {"a"}), filter("a", {"a"}), filter("a", {"a"}), filter("a", {"a"})});
  json eight = nine;
  eight.erase(0);
  struct Case {
    json request;
    std::optional<ShellError> error;
  };
  const Case cases[] = {
      {{{"title", std::string(120, 't')}}, std::nullopt},
      {{{"title", repeat("\xE2\x82\xAC", 40)}}, std::nullopt},
      {{{"title", repeat("\xE2\x82\xAC", 41)}}, shell_errors::save_title_invalid},
      {{{"title", ""}}, shell_errors::save_title_invalid},
      {{{"title", "a\tb"}}, shell_errors::save_title_invalid},
      {{{"title", std::string(121, 't')}, {"defaultName", ".."}}, shell_errors::save_title_invalid},
      {{{"title", "t"}, {"defaultName", "notes.txt"}}, std::nullopt},
      {{{"title", "t"}, {"defaultName", ".hidden:x"}}, std::nullopt},
      {{{"title", "t"}, {"defaultName", nullptr}}, std::nullopt},
      {{{"title", "t"}, {"defaultName", std::string(255, 'n')}}, std::nullopt},
      {{{"title", "t"}, {"defaultName", std::string(256, 'n')}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"defaultName", ""}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"defaultName", "."}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"defaultName", ".."}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"defaultName", "a/b"}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"defaultName", "a\\b"}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"defaultName", "a\nb"}}, shell_errors::save_name_invalid},
      {{{"title", "t"}, {"filters", eight}}, std::nullopt},
      {{{"title", "t"}, {"filters", nine}}, shell_errors::save_too_many_filters},
      {{{"title", "t"}, {"filters", {filter("n", json::array())}}}, shell_errors::save_filter_invalid},
      {{{"title", "t"}, {"filters", {filter(std::string(81, 'n'), {"a"})}}}, shell_errors::save_filter_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {"TXT", "mp4", std::string(16, 'e')})}}}, std::nullopt},
      {{{"title", "t"}, {"filters", {filter("n", {".txt"})}}}, shell_errors::save_extension_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {"*"})}}}, shell_errors::save_extension_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {"tar.gz"})}}}, shell_errors::save_extension_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {"txt "})}}}, shell_errors::save_extension_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {"\xC3\xA9"})}}}, shell_errors::save_extension_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {std::string(17, 'e')})}}}, shell_errors::save_extension_invalid},
      {{{"title", "t"}, {"filters", {filter("n", {"*"}), filter("", {"a"})}}}, shell_errors::save_extension_invalid},
  };
  std::size_t opened = 0;
  for (const auto& c : cases) {
    fakes.dialogs->answer_cancel();
    auto reply = call("phase_three_save_dialog", c.request);
    if (c.error) {
      expect_error(reply, *c.error, c.request.dump());
    } else {
      EXPECT_EQ(reply.answer.json, "null") << c.request.dump();
      ++opened;
    }
    fakes.dialogs->answers.clear();
  }
  EXPECT_EQ(fakes.dialogs->saves.size(), opened);
}

TEST_F(DesktopShellCommands, DialogsAnswerAnAbsoluteLocalPathOrNull) {
  fakes.dialogs->answer_path("/home/u/notes \"1\".md");
  auto chosen = call("phase_three_save_dialog", {{"title", "Save notes"},
                                                 {"defaultName", "notes.md"},
                                                 {"filters", {filter("Markdown", {"md", "MD"})}},
                                                 {"startFolder", "/ignored"}});
  EXPECT_EQ(chosen.answer.json, R"("/home/u/notes \"1\".md")");
  const auto& options = fakes.dialogs->saves.at(0);
  EXPECT_EQ(options.title, "Save notes");
  EXPECT_EQ(options.file_name, "notes.md");
  EXPECT_FALSE(options.folder);
  ASSERT_EQ(options.filters.size(), 1U);
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"md", "MD"}));

  struct Case {
    std::function<void()> script;
    std::string answer;
  };
  const Case cases[] = {
      {[&] { fakes.dialogs->answer_cancel(); }, "null"},
      {[&] { fakes.dialogs->answer_path("relative/x.md"); }, "null"},
      {[&] { fakes.dialogs->answer_url("https://host/x.md"); }, "null"},
      {[&] { fakes.dialogs->answer_url("file://server/x.md"); }, "null"},
      {[&] { fakes.dialogs->answer_url("file:///tmp/a%20b.md"); }, R"("/tmp/a b.md")"},
      {[&] { fakes.dialogs->answer_path("/tmp/\xFF.md"); }, "\"/tmp/\xEF\xBF\xBD.md\""},
  };
  for (const auto& c : cases) {
    c.script();
    EXPECT_EQ(call("phase_three_save_dialog", {{"title", "t"}}).answer.json, c.answer);
    c.script();
    EXPECT_EQ(call("phase_three_select_folder", json::object()).answer.json, c.answer);
  }
  fakes.dialogs->answer_failure();
  expect_error(call("phase_three_select_folder", json::object()), shell_errors::os_operation_failed);
}

TEST_F(DesktopShellCommands, PathsAreBoundedAbsoluteAndResolvedBeforeOpening) {
  struct Case {
    std::string path;
    ShellError error;
  };
  const Case cases[] = {
      {"", shell_errors::path_invalid},
      {"/" + std::string(32'767, 'p'), shell_errors::path_invalid},
      {"/tmp/a\nb", shell_errors::path_invalid},
      {"relative/path", shell_errors::path_not_absolute},
      {"C:relative", shell_errors::path_not_absolute},
      {"C:\\Windows", shell_errors::path_not_absolute},
      {"\\root", shell_errors::path_not_absolute},
      {"/" + std::string(32'766, 'p'), shell_errors::path_unavailable},
      {(dir / "missing").string(), shell_errors::path_unavailable},
  };
  for (const auto& c : cases)
    expect_error(call("phase_three_open_path", {{"path", c.path}}), c.error, c.path.substr(0, 40));
  EXPECT_TRUE(fakes.opener->opened.empty());

  std::filesystem::create_directories(dir / "real" / "folder");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(call("phase_three_open_path", {{"path", (dir / "link" / "folder").string()}}).answer.json, "null");
  EXPECT_EQ(fakes.opener->opened, std::vector{std::filesystem::canonical(dir / "real" / "folder").string()});
  fakes.opener->fails = true;
  expect_error(call("phase_three_open_path", {{"path", dir.path().string()}}), shell_errors::os_operation_failed);
}

TEST_F(DesktopShellCommands, OnlyBoundedHttpAddressesWithoutCredentialsAreOpened) {
  const std::string long_ok = "https://example.com/" + std::string(4'096 - 20, 'p');
  struct Case {
    std::string url;
    std::optional<ShellError> error;
    std::string opened;  // what the opener receives when accepted
  };
  const Case cases[] = {
      {"HTTP://Example.com", std::nullopt, "HTTP://Example.com"},
      {"https://b\xC3\xBC"
       "cher.de/x",
       std::nullopt,
       "https://b\xC3\xBC"
       "cher.de/x"},
      {long_ok, std::nullopt, long_ok},
      {"  https://example.com  ", std::nullopt, "https://example.com"},
      {"http:example.com", std::nullopt, "http:example.com"},
      {long_ok + "p", shell_errors::url_unbounded, ""},
      {"", shell_errors::url_unbounded, ""},
      {"https://example.com/\n", shell_errors::url_unbounded, ""},
      {"http:///example.com", shell_errors::url_unbounded, ""},
      {"HTTPS:///example.com", shell_errors::url_unbounded, ""},
      {"example.com", shell_errors::url_unbounded, ""},
      {"https://exa mple.com", shell_errors::url_unbounded, ""},
      {"ftp://x", shell_errors::url_scheme, ""},
      {"file:///etc/passwd", shell_errors::url_scheme, ""},
      {"mailto:a@b.c", shell_errors::url_scheme, ""},
      {"javascript:alert(1)", shell_errors::url_scheme, ""},
      {"https://u@x", shell_errors::url_credentials, ""},
      {"https://:secret@x", shell_errors::url_credentials, ""},
  };
  for (const auto& c : cases) {
    auto reply = call("phase_three_open_external_url", {{"url", c.url}});
    if (c.error) {
      expect_error(reply, *c.error, c.url.substr(0, 40));
    } else {
      EXPECT_EQ(reply.answer.json, "null") << c.url.substr(0, 40);
      EXPECT_EQ(fakes.opener->opened.back(), c.opened);
    }
  }
  EXPECT_EQ(fakes.opener->opened.size(), 5U);
  fakes.opener->fails = true;
  expect_error(call("phase_three_open_external_url", {{"url", "https://x"}}), shell_errors::os_operation_failed);
}

json navigation(json view, json more = json::object()) {
  json out = {{"view", view}};
  out.update(more);
  return out;
}

TEST_F(DesktopShellCommands, NotificationRequestsAreTestedInOrder) {
  struct Case {
    json request;
    std::optional<ShellError> error;
  };
  const Case cases[] = {
      {{{"title", std::string(120, 't')}, {"body", std::string(500, 'b')}}, std::nullopt},
      {{{"title", repeat("\xE2\x82\xAC", 40)}, {"body", "a\n\tb"}}, std::nullopt},
      {{{"title", "   "}, {"body", "<b>x</b>"}, {"navigation", nullptr}}, std::nullopt},
      {{{"title", repeat("\xE2\x82\xAC", 41)}, {"body", "b"}}, shell_errors::notification_title_invalid},
      {{{"title", ""}, {"body", "b"}}, shell_errors::notification_title_invalid},
      {{{"title", "a\tb"}, {"body", "b"}}, shell_errors::notification_title_invalid},
      {{{"title", "t"}, {"body", std::string(501, 'b')}}, shell_errors::notification_body_invalid},
      {{{"title", "t"}, {"body", ""}}, shell_errors::notification_body_invalid},
      {{{"title", "t"}, {"body", "a\r\nb"}}, shell_errors::notification_body_invalid},
      {{{"title", "t"}, {"body", "b"}, {"navigation", navigation("Workspace", {{"runId", ""}})}},
       shell_errors::unsupported_navigation},
      {{{"title", "t"}, {"body", "b"}, {"navigation", navigation("workspace", {{"runId", ""}})}},
       shell_errors::notification_ids_invalid},
      {{{"title", "t"}, {"body", "b"}, {"navigation", navigation("workspace", {{"terminalId", "a/b"}})}},
       shell_errors::notification_ids_invalid},
      {{{"title", "t"}, {"body", "b"}, {"navigation", navigation("workspace", {{"taskId", std::string(129, 'i')}})}},
       shell_errors::notification_ids_invalid},
      {{{"title", "t"},
        {"body", "b"},
        {"navigation", navigation("mission-control", {{"runId", std::string(128, 'i')}, {"taskId", nullptr}})}},
       std::nullopt},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    auto reply = call("phase_three_show_notification", c.request);
    if (c.error) {
      expect_error(reply, *c.error, c.request.dump());
    } else {
      EXPECT_EQ(reply.answer.json, "null") << c.request.dump();
      ++shown;
    }
  }
  ASSERT_EQ(fakes.notifier->shown.size(), shown);
  EXPECT_FALSE(fakes.notifier->shown[2].open_action);
  EXPECT_TRUE(fakes.notifier->shown[3].open_action);
  EXPECT_EQ(fakes.notifier->shown[2].body, "<b>x</b>");

  fakes.notifier->fails = true;
  expect_error(call("phase_three_show_notification", {{"title", "t"}, {"body", "b"}}),
               shell_errors::os_operation_failed);
}

// An application whose window steps and events are recorded.
class RecordingApp : public ipc::AppHandle {
 public:
  using AppHandle::AppHandle;
  bool has_window(std::string_view label) const override { return label == "main" && main_exists; }
  bool show_window(std::string_view label) override {
    steps.push_back("show " + std::string(label));
    return true;
  }
  void emit(std::string_view event, std::string_view json_text, std::string_view label) override {
    steps.push_back(std::string(event) + " " + std::string(json_text) + " to " + std::string(label));
  }
  bool main_exists = true;
  std::vector<std::string> steps;
};

TEST(NotificationClicks, BringTheMainWindowForwardAndTellTheFrontEndWhereToGo) {
  support::Runtime runtime(1);
  RecordingApp app(runtime);
  testing::FakeNotifier notifier;
  NotificationRequest request{"t", "b", NotificationNavigation{"workspace", {}, {}, "w-1", {}, "term.2"}};
  ASSERT_TRUE(show_notification(notifier, app, request).has_value());
  NotificationNavigation mission_control;
  mission_control.view = "mission-control";
  ASSERT_TRUE(show_notification(notifier, app, {"t", "b", mission_control}).has_value());
  ASSERT_TRUE(show_notification(notifier, app, {"t", "b", std::nullopt}).has_value());
  EXPECT_FALSE(notifier.handlers[2]);

  notifier.handlers[0](platform::NotificationResponse::dismissed);
  EXPECT_TRUE(app.steps.empty());
  notifier.handlers[1](platform::NotificationResponse::clicked);
  EXPECT_EQ(app.steps, (std::vector<std::string>{
                           "show main", R"(brindlemoor://notification-click {"view":"mission-control"} to main)"}));

  app.steps.clear();
  app.main_exists = false;
  notifier.handlers[0](platform::NotificationResponse::clicked);
  EXPECT_EQ(
      app.steps,
      (std::vector<std::string>{
          R"(brindlemoor://notification-click {"view":"workspace","workspaceId":"w-1","terminalId":"term.2"} to main)"}));
}

}  // namespace
}  // namespace brindlemoor::app
