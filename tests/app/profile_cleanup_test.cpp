#include "app/modes/profile_cleanup.hpp"

#include "app/cleanup/browser_profile_cleanup.hpp"
#include "browser/views/views.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/unique_fd.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace brindlemoor::app {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::ScopedEnvironment;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A process that runs until it is dropped: a copy of this test program, or
// another program entirely.
class WaitingProcess {
 public:
  static WaitingProcess copy_of_this_program() {
    int gate[2];
    EXPECT_EQ(::pipe(gate), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char ignored = 0;
      while (::read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(gate[0]);
    return WaitingProcess(pid, gate[1]);
  }
  static WaitingProcess other_program() {
    pid_t pid = -1;
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    return WaitingProcess(pid, -1);
  }

  WaitingProcess(WaitingProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), gate_(std::exchange(other.gate_, -1)) {}
  WaitingProcess& operator=(WaitingProcess&&) = delete;
  ~WaitingProcess() {
    end();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Ends it; it stays unreaped (a zombie) until dropped.
  void end() {
    if (gate_ >= 0) ::close(std::exchange(gate_, -1));
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  WaitingProcess(pid_t pid, int gate) : pid_(pid), gate_(gate) {}

  pid_t pid_ = -1;
  int gate_ = -1;
};

TEST(ProfileCleanupParent, OnlyALiveCopyOfThisProgramIsWaitedFor) {
  auto copy = WaitingProcess::copy_of_this_program();
  auto other = WaitingProcess::other_program();
  EXPECT_TRUE(open_parent_application(copy.pid()));
  EXPECT_FALSE(open_parent_application(other.pid()));
  EXPECT_FALSE(open_parent_application(0));
  EXPECT_FALSE(open_parent_application(4'194'304));  // above every process id Linux hands out
  copy.end();
  ::waitid(P_PID, static_cast<id_t>(copy.pid()), nullptr, WEXITED | WNOWAIT);
  EXPECT_FALSE(open_parent_application(copy.pid()));
}

TEST(ProfileCleanupTrace, IsWrittenOnlyWhenAskedForExactly) {
  testing::TempDir data;
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", true}, {"true", false}, {"1 ", false}, {"", false}, {std::nullopt, false}};
  for (const auto& [value, written] : cases) {
    const ScopedEnvironment trace("BRINDLEMOOR_PHASE9_CLEANUP_TRACE", value);
    fs::remove(data / "phase9-cleanup-trace.txt");
    write_profile_cleanup_trace(data.path(), "started");
    write_profile_cleanup_trace(data.path(), "parent-exited");
    EXPECT_EQ(fs::exists(data / "phase9-cleanup-trace.txt"), written) << value.value_or("(unset)");
    if (written) {
      EXPECT_EQ(read_whole_file(data / "phase9-cleanup-trace.txt"), "parent-exited");
    }
  }
}

class ProfileCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(records() / "record.json",
               nlohmann::json{
                   {"program", fake_claude().string()}, {"config_directory", config().string()}, {"session", session}}
                   .dump());
    write_text(config() / "daemon" / "roster.json",
               nlohmann::json{{"workers", {{"0a1b2c3d", {{"sessionId", session}}}}}}.dump());
  }

  static fs::path fake_claude() {
    const char* fixtures = std::getenv("BM_FIXTURES");
    const fs::path root =
        fixtures != nullptr ? fs::path(fixtures) : fs::path(__FILE__).parent_path().parent_path() / "fixtures";
    return root / "agents" / "cleanup" / "claude";
  }
  fs::path config() const { return data / "claude-config"; }
  fs::path records() const { return data / ("terminal-cleanup-" + support::to_string(run)); }
  fs::path profiles() const { return data / "browser-profiles"; }

  // A profile folder of this run as the browser side makes it.
  fs::path owned_profile(const std::string& prefix) const {
    const auto folder = profiles() / (prefix + support::to_string(run) + "-" + compact(support::new_uuid_v4()));
    write_text(folder / ".brindlemoor-phase9-profile", marker());
    write_text(folder / "Default" / "Cookies", "x");
    return folder;
  }
  std::string marker() const { return "brindlemoor phase9 owned profile " + support::to_string(run) + "\n"; }
  static std::string compact(const support::Uuid& id) {
    std::string text = support::to_string(id);
    std::erase(text, '-');
    return text;
  }

  testing::TempDir data;
  support::Uuid run = support::new_uuid_v4();
  std::string session = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
};

TEST_F(ProfileCleanup, StopsOwnedWorkersAndDeletesOnlyTheRunsOwnProfiles) {
  const auto preview = owned_profile("phase9-preview-");
  const auto agent = owned_profile("phase9-agent-");
  const auto without_marker = owned_profile("phase9-preview-");
  fs::remove(without_marker / ".brindlemoor-phase9-profile");
  const auto other_run = owned_profile("phase9-agent-");
  write_text(other_run / ".brindlemoor-phase9-profile",
             "brindlemoor phase9 owned profile " + support::to_string(support::new_uuid_v4()) + "\n");
  const auto extra_text = owned_profile("phase9-agent-");
  write_text(extra_text / ".brindlemoor-phase9-profile", marker() + "x");
  auto version_1 = support::new_uuid_v4();
  version_1.bytes[6] = static_cast<std::uint8_t>((version_1.bytes[6] & 0x0FU) | 0x10U);
  const auto old_style = profiles() / ("phase9-agent-" + support::to_string(run) + "-" + compact(version_1));
  write_text(old_style / ".brindlemoor-phase9-profile", marker());
  testing::TempDir elsewhere;
  write_text(elsewhere / ".brindlemoor-phase9-profile", marker());
  const auto link = profiles() / ("phase9-preview-" + support::to_string(run) + "-" + compact(support::new_uuid_v4()));
  fs::create_directory_symlink(elsewhere.path(), link);

  std::ostringstream errors;
  clean_up_after_run(data.path(), run, errors);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(read_whole_file(config() / "stop.log"), "stop 0a1b2c3d\n");
  EXPECT_FALSE(fs::exists(records()));
  EXPECT_FALSE(fs::exists(preview));
  EXPECT_FALSE(fs::exists(agent));
  for (const auto& kept : {without_marker, other_run, extra_text, old_style, link}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(elsewhere / ".brindlemoor-phase9-profile"));
}

TEST_F(ProfileCleanup, OnlyTheOneNameFormWithItsExactMarkerIsOwned) {
  const std::string owner = support::to_string(run);
  auto upper_owner = owner;
  std::transform(upper_owner.begin(), upper_owner.end(), upper_owner.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto upper_suffix = compact(support::new_uuid_v4());
  std::transform(upper_suffix.begin(), upper_suffix.end(), upper_suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto named = [&](const std::string& name, const std::string& marker_text) {
    write_text(profiles() / name / ".brindlemoor-phase9-profile", marker_text);
    return profiles() / name;
  };
  const auto made_by_a_view = named(browser::new_profile_folder_name(run, true), marker());
  const auto made_for_a_preview = named(browser::new_profile_folder_name(run, false), marker());
  const auto upper_case_suffix = named("phase9-agent-" + owner + "-" + upper_suffix, marker());
  const fs::path kept[] = {
      named("phase9-agent-" + owner + "-" + compact(support::new_uuid_v4()), marker().substr(0, marker().size() - 1)),
      named("phase9-agent-" + compact(run) + "-" + compact(support::new_uuid_v4()), marker()),
      named("phase9-agent-" + upper_owner + "-" + compact(support::new_uuid_v4()), marker()),
      named("phase9-agent-" + owner + "-" + support::to_string(support::new_uuid_v4()), marker()),
      named("phase9-agent-" + owner + compact(support::new_uuid_v4()), marker()),
      named("phase9-other-" + owner + "-" + compact(support::new_uuid_v4()), marker()),
  };
  // A plain file in the marker's place, and a marker that is a link to the right text.
  const auto file_named_like_one = profiles() / ("phase9-agent-" + owner + "-" + compact(support::new_uuid_v4()));
  write_text(file_named_like_one, marker());
  const auto linked_marker = profiles() / ("phase9-agent-" + owner + "-" + compact(support::new_uuid_v4()));
  fs::create_directories(linked_marker);
  write_text(data / "marker-elsewhere", marker());
  fs::create_symlink(data / "marker-elsewhere", linked_marker / ".brindlemoor-phase9-profile");

  auto owned = collect_owned_browser_profile_dirs(profiles(), owner);
  std::sort(owned.begin(), owned.end());
  std::vector<fs::path> expected{made_by_a_view, made_for_a_preview, upper_case_suffix};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(owned, expected);

  remove_owned_browser_profiles(profiles(), owner);
  for (const auto& gone : expected) EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const auto& left : kept) EXPECT_TRUE(fs::exists(left)) << left;
  EXPECT_TRUE(fs::exists(file_named_like_one));
  EXPECT_TRUE(fs::exists(linked_marker));
}

// Whether a file named `name` was read and closed in the watched folder; the
// 30-second guard only keeps a broken removal from hanging the suite.
bool read_in_folder(int watch, std::string_view name) {
  alignas(inotify_event) char buffer[4096];
  pollfd ready{.fd = watch, .events = POLLIN, .revents = 0};
  while (::poll(&ready, 1, 30'000) > 0) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name) == name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// Whether the thread waits: blocked in the kernel ('S'), not running.
bool thread_waits(pid_t thread) {
  const std::string stat = read_whole_file("/proc/self/task/" + std::to_string(thread) + "/stat");
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

// A browser that is still shutting down writes its profile as it ends. The
// fake one ends, writing, only once the removal has read the profile's marker
// and then either waits or is done: a removal that took the folder at once
// sees it written again.
TEST_F(ProfileCleanup, AProfileIsRemovedOnceTheBrowserOnItHasEnded) {
  const auto folder = owned_profile("phase9-agent-");
  const platform::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  ASSERT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_CLOSE_NOWRITE), 0);
  int gate[2];
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, gate[0], STDIN_FILENO);
  std::string shell = "/bin/sh";
  std::string flag = "-c";
  std::string script = "read -r ignored; mkdir -p \"$2/Default\"; : > \"$2/Default/Preferences\"";
  std::string name = "browser";
  std::string argument = "--user-data-dir=" + folder.string();
  std::string path = folder.string();
  char* argv[] = {shell.data(), flag.data(), script.data(), name.data(), argument.data(), path.data(), nullptr};
  pid_t browser = -1;
  const int spawned = ::posix_spawn(&browser, shell.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(gate[0]);
  if (spawned != 0) ::close(gate[1]);
  ASSERT_EQ(spawned, 0);

  std::atomic<pid_t> remover{0};
  std::atomic<bool> removed{false};
  std::thread removal([&] {
    remover = ::gettid();
    remove_owned_browser_profiles(profiles(), support::to_string(run));
    removed = true;
  });
  EXPECT_TRUE(read_in_folder(watch.get(), ".brindlemoor-phase9-profile"));
  EXPECT_TRUE(testing::eventually([&] { return removed || thread_waits(remover); }));
  ::close(gate[1]);  // the browser writes and ends
  int status = 0;
  EXPECT_EQ(::waitpid(browser, &status, 0), browser);
  removal.join();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ProfileCleanup, KeepsTheFoldersThatStillHoldSomething) {
  write_text(records() / "broken.json", "{");
  owned_profile("phase9-agent-");
  std::ostringstream errors;
  clean_up_after_run(data.path(), run, errors);
  EXPECT_TRUE(fs::exists(records() / "broken.json"));
  EXPECT_FALSE(fs::exists(profiles()));  // emptied: removed too
}

TEST_F(ProfileCleanup, ARefusedParentLeavesEverythingInPlace) {
  const ScopedEnvironment trace("BRINDLEMOOR_PHASE9_CLEANUP_TRACE", "1");
  const auto profile = owned_profile("phase9-preview-");
  auto copy = WaitingProcess::copy_of_this_program();
  auto other = WaitingProcess::other_program();
  const std::pair<fs::path, std::uint32_t> cases[] = {
      {fs::relative(data.path(), fs::current_path()), copy.pid()},  // the same folder, given relative
      {data.path(), other.pid()},
  };
  for (const auto& [folder, pid] : cases) {
    std::ostringstream errors;
    run_profile_cleanup(pid, folder, support::to_string(run), errors);
    EXPECT_EQ(read_whole_file(data / "phase9-cleanup-trace.txt"), "parent-rejected") << folder;
  }
  EXPECT_TRUE(fs::exists(records() / "record.json"));
  EXPECT_TRUE(fs::exists(profile));
  EXPECT_FALSE(fs::exists(config() / "stop.log"));
}

}  // namespace
}  // namespace brindlemoor::app
