// The desktop facilities that run outside programs, driven against small
// stand-in programs on a private search path.

#include "platform/desktop/command_line_clipboard.hpp"
#include "platform/desktop/detached_launch.hpp"
#include "platform/desktop/xdg_known_folders.hpp"
#include "platform/desktop/xdg_opener.hpp"
#include "platform/desktop/zenity_dialogs.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brindlemoor::platform {
namespace {

using testing::read_whole_file;
using testing::write_script;

pid_t parent_of(pid_t pid) {
  const auto stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  const auto fields = stat.substr(stat.rfind(')') + 2);  // "<state> <ppid> ..."
  return static_cast<pid_t>(std::stol(fields.substr(2)));
}

class DesktopPrograms : public ::testing::Test {
 protected:
  // The stand-ins come first; the system's folders give them `cat` and `printf`.
  ProgramEnvironment environment(std::vector<std::pair<std::string, std::string>> more = {}) const {
    ProgramEnvironment env{{{"PATH", bin().string() + ":/usr/bin:/bin"}, {"OUT", (dir / "out").string()}}};
    for (auto& pair : more) env.overrides.push_back(std::move(pair));
    return env;
  }
  std::filesystem::path bin() const { return dir.path(); }
  std::string recorded() const { return read_whole_file(dir / "out"); }

  testing::TempDir dir;
};

TEST_F(DesktopPrograms, ZenityGetsEachSettingAsOneArgument) {
  SaveDialogOptions options;
  options.title = "Save \"this\" | now";
  options.file_name = "a b.txt";
  options.folder = "/work space";
  options.filters = {{"Text | notes", {"txt", "MD"}}, {"All", {"x1"}}};
  EXPECT_EQ(zenity_save_arguments(options),
            (std::vector<std::string>{"--save", "--title=Save \"this\" | now", "--filename=/work space/a b.txt",
                                      "--file-filter=Text \xC2\xA6 notes | *.txt *.MD", "--file-filter=All | *.x1"}));

  SaveDialogOptions folder_only;
  folder_only.title = "T";
  folder_only.folder = "/w";
  EXPECT_EQ(zenity_save_arguments(folder_only), (std::vector<std::string>{"--save", "--title=T", "--filename=/w/"}));
}

TEST_F(DesktopPrograms, ZenityAnswersThePathItPrintedOrACancel) {
  // The chosen name is not UTF-8: it must come back byte for byte.
  write_script(bin() / "zenity", R"(for a in "$@"; do printf '%s\n' "$a"; done > "$OUT"
case "$ZENITY_EXIT" in 0) printf '/tmp/ch\377osen\n';; esac
exit "$ZENITY_EXIT")");

  ZenityDialogs chosen(environment({{"DISPLAY", ":9"}, {"ZENITY_EXIT", "0"}}));
  auto outcome = chosen.save_file(SaveDialogOptions{"Title", std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ(std::get<std::filesystem::path>(**outcome).native(), "/tmp/ch\377osen");
  EXPECT_EQ(recorded(), "--file-selection\n--save\n--title=Title\n");

  ASSERT_TRUE(chosen.pick_folder().has_value());
  EXPECT_EQ(recorded(), "--file-selection\n--directory\n");

  ZenityDialogs cancelled(environment({{"DISPLAY", ":9"}, {"ZENITY_EXIT", "1"}}));
  auto none = cancelled.pick_folder();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  ZenityDialogs broken(environment({{"DISPLAY", ":9"}, {"ZENITY_EXIT", "255"}}));
  auto failure = broken.pick_folder();
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error().kind, DesktopFailure::failed);
}

TEST_F(DesktopPrograms, ZenityIsUnavailableWithoutItselfOrADisplay) {
  write_script(bin() / "zenity", "exit 0");
  ZenityDialogs no_display(environment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
  EXPECT_EQ(no_display.pick_folder().error().kind, DesktopFailure::unavailable);

  testing::ScopedEnvironment no_path("PATH", (dir / "nothing").string());
  ZenityDialogs no_program(ProgramEnvironment{{{"PATH", (dir / "nothing").string()}, {"WAYLAND_DISPLAY", "w"}}});
  EXPECT_EQ(no_program.pick_folder().error().kind, DesktopFailure::unavailable);
}

TEST_F(DesktopPrograms, XdgOpenGetsTheTargetAsItsOnlyArgument) {
  write_script(bin() / "xdg-open", R"(printf '%s|%s' "$#" "$1" > "$OUT"; exit "$OPEN_EXIT")");
  const std::string target = "https://x/$(touch /tmp/never) ; rm -rf ~ 'q'";
  XdgOpener opener(environment({{"OPEN_EXIT", "0"}}));
  ASSERT_TRUE(opener.open(target).has_value());
  EXPECT_EQ(recorded(), "1|" + target);

  XdgOpener failing(environment({{"OPEN_EXIT", "3"}}));
  auto failure = failing.open("/tmp");
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error().kind, DesktopFailure::failed);

  // Programs are also looked for on this process's own search path.
  testing::ScopedEnvironment no_path("PATH", (dir / "nothing").string());
  XdgOpener missing(ProgramEnvironment{{{"PATH", (dir / "nothing").string()}}});
  EXPECT_EQ(missing.open("/tmp").error().kind, DesktopFailure::unavailable);
}

TEST_F(DesktopPrograms, ClipboardPicksTheToolOfTheSessionAndFeedsItTheText) {
  write_script(bin() / "wl-copy", R"(printf 'wl-copy %s\n' "$*" > "$OUT"; cat >> "$OUT")");
  write_script(bin() / "xclip", R"(printf 'xclip %s\n' "$*" > "$OUT"; cat >> "$OUT"; exit "$XCLIP_EXIT")");
  const std::string text = std::string("line one\n\ttwo \xE2\x82\xAC") + std::string(100'000, 'z');

  CommandLineClipboard wayland(environment({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}));
  ASSERT_TRUE(wayland.write_text(text).has_value());
  EXPECT_EQ(recorded(), "wl-copy --type text/plain;charset=utf-8\n" + text);

  CommandLineClipboard x11(environment({{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}, {"XCLIP_EXIT", "0"}}));
  ASSERT_TRUE(x11.write_text("").has_value());
  EXPECT_EQ(recorded(), "xclip -selection clipboard -in\n");

  CommandLineClipboard refused(environment({{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}, {"XCLIP_EXIT", "1"}}));
  EXPECT_EQ(refused.write_text("x").error().kind, DesktopFailure::failed);

  CommandLineClipboard headless(environment({{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}));
  EXPECT_EQ(headless.write_text("x").error().kind, DesktopFailure::unavailable);
}

TEST_F(DesktopPrograms, DetachedProgramsOutliveTheirGraceInASessionOfTheirOwn) {
  const auto marker = testing::unique_marker("detached");
  DetachedProgram sleeper{"/bin/sleep", {"sleep", "60"}, {{"BM_TEST_MARK", marker}}, -1};
  auto ended = launch_detached(sleeper, std::chrono::seconds(1));
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->has_value());

  const auto running = testing::processes_marked(marker);
  ASSERT_EQ(running.size(), 1U);
  EXPECT_NE(parent_of(running.front()), ::getpid());
  EXPECT_NE(::getsid(running.front()), ::getsid(0));
  testing::kill_marked(marker);

  DetachedProgram in_root{"/bin/sh", {"sh", "-c", "pwd > \"$OUT\"; exit 7"}, {{"OUT", (dir / "out").string()}}, -1};
  auto exit_code = launch_detached(in_root, std::chrono::seconds(10));
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, std::optional<int>(7));
  EXPECT_EQ(recorded(), "/\n");
}

TEST(XdgKnownFolders, FollowTheBaseDirectoryRules) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> data;
    std::optional<std::string> cache;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}, "/d", "/c"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}}, "/home/u/.local/share", "/home/u/.cache"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", "rel"}},
       "/home/u/.local/share",
       "/home/u/.cache"},
      {{{"HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", "/c"}}, std::nullopt, "/c"},
  };
  for (const auto& c : cases) {
    XdgKnownFolders folders(ProgramEnvironment{c.env});
    auto data = folders.user_data();
    auto cache = folders.user_cache();
    EXPECT_EQ(data ? std::optional(data->string()) : std::nullopt, c.data);
    EXPECT_EQ(cache ? std::optional(cache->string()) : std::nullopt, c.cache);
  }
  // The folder below HOME reads as the joined path objects did, whatever HOME ends with.
  for (const std::string home : {"/", "//", "/home/u/", "/home/u//", "/home/u/.", "rel", "rel/", "/h\xff"}) {
    XdgKnownFolders folders(ProgramEnvironment{{{"HOME", home}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}}});
    const auto data = folders.user_data();
    const auto cache = folders.user_cache();
    ASSERT_TRUE(data && cache) << home;
    EXPECT_EQ(data->native(), (std::filesystem::path(home) / ".local/share").native()) << home;
    EXPECT_EQ(cache->native(), (std::filesystem::path(home) / ".cache").native()) << home;
  }
  EXPECT_EQ(XdgKnownFolders(ProgramEnvironment{{{"TMPDIR", ""}}}).temporary()->string(), "/tmp");
  EXPECT_EQ(XdgKnownFolders(ProgramEnvironment{{{"TMPDIR", "/t"}}}).temporary()->string(), "/t");
  EXPECT_TRUE(XdgKnownFolders().executable_folder()->is_absolute());
}

}  // namespace
}  // namespace brindlemoor::platform
