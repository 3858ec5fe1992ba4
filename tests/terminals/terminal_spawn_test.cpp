#include "terminals/sessions/terminal_spawn.hpp"

#include "fixtures/eventually.hpp"
#include "platform/process_test_support.hpp"
#include "terminal_test_support.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/session_rename.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/terminal_session_access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brindlemoor::terminals {
namespace {

using testing::read_output_until;
using testing::shell_request;
using testing::wait_until_exited;

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    auto name = testing::read_whole_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  return names;
}

class TerminalSpawn : public ::testing::Test {
 protected:
  void TearDown() override { shutdown_all_terminals(*registry); }

  TerminalSnapshot snapshot(const std::string& id) {
    auto found = snapshot_terminal_session(*registry, id);
    EXPECT_TRUE(found.has_value());
    return found.value_or(TerminalSnapshot{});
  }

  std::uint64_t output_base(const std::string& id) {
    return TerminalSessionTestAccess::locked(*registry->find(id),
                                             [](const TerminalSessionState& session) { return session.output_base; });
  }

  std::shared_ptr<TerminalRegistry> registry = std::make_shared<TerminalRegistry>();
};

TEST_F(TerminalSpawn, TheProgramSeesItsSizeAndItsResizes) {
  auto request = shell_request({"-c", "stty size; read line; stty size; read line"});
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());

  std::uint64_t offset = 0;
  EXPECT_TRUE(holds(read_output_until(*registry, id, offset, [](auto& t) { return holds(t, "30 80"); }), "30 80"));
  const auto names = thread_names();
  EXPECT_TRUE(names.contains("bm-term-reader") && names.contains("bm-term-waiter"));

  std::shared_ptr<SharedWriter> writer;
  TerminalSessionTestAccess::locked(*registry->find(id), [&](TerminalSessionState& session) {
    ASSERT_TRUE(session.console_master->resize({.rows = 40, .cols = 120}).has_value());
    writer = session.input_writer;
  });
  {
    std::lock_guard lock(writer->mutex);
    ASSERT_TRUE(writer->writer.write_all("\n").has_value());
  }
  EXPECT_TRUE(holds(read_output_until(*registry, id, offset, [](auto& t) { return holds(t, "40 120"); }), "40 120"));
}

TEST_F(TerminalSpawn, AProgramThatEndsLeavesItsExitCodeItsOutputAndNoProcess) {
  const auto marker = testing::unique_marker("terminal-exit");
  auto request = shell_request({"-c", "sleep 30 & printf hi; exit 4"});
  request.environment["BM_TEST_MARK"] = marker;
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());

  ASSERT_TRUE(wait_until_exited(*registry, id));
  const auto ended = snapshot(id);
  EXPECT_EQ(ended.status, TerminalStatus::exited);
  EXPECT_EQ(ended.exit_code, 4);
  EXPECT_EQ(ended.output, "hi");
  EXPECT_FALSE(ended.pid.has_value());
  // The background sleep went with its job.
  EXPECT_TRUE(testing::wait_for_marked_count(marker, 0));
}

// A registry that ends with live sessions still registered (a start that
// outran every stop) tears them down: its end does not wait on a reader of a
// terminal that nobody closes, and leaves no program behind.
TEST(TerminalRegistryEnd, TearsDownTheLiveSessionsStillRegistered) {
  const auto held_before = testing::HeldProcessResources::now();
  {
    auto registry = std::make_shared<TerminalRegistry>();
    ASSERT_TRUE(spawn_terminal_session(registry, shell_request({"-c", "read line"})));
    ASSERT_TRUE(spawn_terminal_session(registry, shell_request({"-c", "read line"})));
  }
  EXPECT_EQ(testing::HeldProcessResources::now(), held_before);
}

TEST_F(TerminalSpawn, ListsTheProcessesOfATerminalsJob) {
  const auto marker = testing::unique_marker("terminal-job");
  auto request = shell_request({"-c", "sleep 30 & exec sleep 31"});
  request.environment["BM_TEST_MARK"] = marker;
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  ASSERT_TRUE(testing::wait_for_marked_count(marker, 2));

  auto marked = testing::processes_marked(marker);
  std::vector<std::uint32_t> expected(marked.begin(), marked.end());
  std::ranges::sort(expected);
  EXPECT_EQ(list_terminal_job_process_ids(*registry, id), expected);
  EXPECT_FALSE(list_terminal_job_process_ids(*registry, "no-such-terminal").has_value());
}

TEST_F(TerminalSpawn, KeepsTheLast80000BytesOfALongOutput) {
  auto request = shell_request({"-c", "head -c 100000 /dev/zero | tr '\\000' a"});
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  ASSERT_TRUE(wait_until_exited(*registry, id));

  TerminalSessionTestAccess::locked(*registry->find(id), [](const TerminalSessionState& session) {
    EXPECT_EQ(session.output, std::string(80'000, 'a'));
    EXPECT_EQ(session.output_base, 20'000U);  // the registry's first start begins at 0
  });
}

// Far more than the screen keeps and than the feed holds, taken in small
// pieces so that the program has to wait for its follower.
TEST_F(TerminalSpawn, AFollowedTerminalHandsItsOneFollowerEveryByteInOrder) {
  auto request = shell_request({"-c", "seq 1 250000"});
  request.output_followed = true;
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  const auto feed = claim_terminal_output_feed(*registry, id);
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(claim_terminal_output_feed(*registry, id), nullptr);

  std::string taken;
  for (bool ended = false; !ended;) {
    auto piece = feed->take(4096, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(piece.ended || !piece.text.empty()) << "nothing arrived after " << taken.size() << " bytes";
    taken += piece.text;
    ended = piece.ended;
  }
  std::erase(taken, '\r');
  std::string expected;
  for (int line = 1; line <= 250'000; ++line) expected += std::to_string(line) + "\n";
  EXPECT_TRUE(taken == expected) << taken.size() << " of " << expected.size() << " bytes";
  EXPECT_TRUE(wait_until_exited(*registry, id));
}

// The window stops reading at the first answer that says "exited": that
// answer must already hold the last of the output.
TEST_F(TerminalSpawn, TheWindowsReaderHasEveryByteWhenAnAnswerSaysExited) {
  auto request = shell_request({"-c", "seq 1 60000"});
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  std::string shown;
  std::optional<std::uint64_t> offset;
  for (int answers = 0; answers < 100'000; ++answers) {
    const auto slice = terminal_output_for_viewer(*registry, id, offset, 1000);
    ASSERT_TRUE(!offset || !slice.reset) << "output skipped after " << shown.size() << " bytes";
    shown += slice.data;
    offset = slice.offset;
    if (slice.status == TerminalStatus::exited) break;
  }
  std::erase(shown, '\r');
  std::string expected;
  for (int line = 1; line <= 60'000; ++line) expected += std::to_string(line) + "\n";
  EXPECT_TRUE(shown == expected) << shown.size() << " of " << expected.size() << " bytes";
}

TEST_F(TerminalSpawn, OnlyAFollowedTerminalHasAFeedAndOneNobodyFollowsStillStops) {
  auto plain = shell_request({"-c", "exec sleep 30"});
  const auto plain_id = plain.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(plain)).has_value());
  EXPECT_EQ(claim_terminal_output_feed(*registry, plain_id), nullptr);

  // The reader stops reading once the unfollowed feed is full; the stop must not wait for it.
  auto followed = shell_request({"-c", "head -c 4000000 /dev/zero | tr '\\000' a; exec sleep 30"});
  followed.output_followed = true;
  const auto id = followed.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(followed)).has_value());
  std::uint64_t offset = 0;
  const std::uint64_t base = output_base(id);
  // Past the feed's capacity the reader's next hand-over waits.
  const auto full = OutputFeed::default_capacity;
  read_output_until(*registry, id, offset, [&](const std::string&) { return offset - base > full; });
  ASSERT_GT(offset - base, full);
  remove_terminal_session(*registry, id);
  EXPECT_FALSE(snapshot_terminal_session(*registry, id).has_value());
}

TEST_F(TerminalSpawn, SuccessiveStartsUseDisjointOffsetsAndAStartUnderATakenIdReplacesTheTerminal) {
  const auto marker = testing::unique_marker("terminal-replace");
  auto first = shell_request({"-c", "exec sleep 30"});
  first.environment["BM_TEST_MARK"] = marker;
  auto second = shell_request({"-c", "printf second; exec sleep 30"});
  second.terminal_id = first.terminal_id;
  const auto id = first.terminal_id;

  ASSERT_TRUE(spawn_terminal_session(registry, std::move(first)).has_value());
  ASSERT_TRUE(testing::wait_for_marked_count(marker, 1));
  const std::uint64_t first_base = output_base(id);
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(second)).has_value());
  EXPECT_TRUE(testing::wait_for_marked_count(marker, 0));  // the replaced program ended
  std::uint64_t offset = 0;
  EXPECT_TRUE(holds(read_output_until(*registry, id, offset, [](auto& t) { return holds(t, "second"); }), "second"));
  EXPECT_EQ(output_base(id), first_base + 4'294'967'296U);
}

TEST_F(TerminalSpawn, KeepsTheTailOfTheRestoredOutputAndCountsItAsSubmitted) {
  // 80,001 bytes whose cut falls inside the leading two-byte character.
  auto request = shell_request({"-c", ":"});
  request.initial_output = "\xC3\xA9" + std::string(79'999, 'r');
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  ASSERT_TRUE(wait_until_exited(*registry, id));
  TerminalSessionTestAccess::locked(*registry->find(id), [](const TerminalSessionState& session) {
    EXPECT_EQ(session.output, std::string(79'999, 'r'));
    EXPECT_EQ(session.submit_offset, session.output_base + 79'999);
  });
  // Kept output is well-formed UTF-8, a restored one too.
  auto ill_formed = shell_request({"-c", ":"});
  ill_formed.initial_output = "cut \xE6\x97 here \xFF";
  const auto ill_formed_id = ill_formed.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(ill_formed)).has_value());
  ASSERT_TRUE(wait_until_exited(*registry, ill_formed_id));
  TerminalSessionTestAccess::locked(*registry->find(ill_formed_id), [](const TerminalSessionState& session) {
    EXPECT_EQ(session.output, "cut \xEF\xBF\xBD here \xEF\xBF\xBD");
  });
}

TEST_F(TerminalSpawn, TrueColourOverridesAnInheritedNoColour) {
  testing::ScopedEnvironment inherited("NO_COLOR", "1");
  struct Case {
    std::map<std::string, std::string> environment;
    std::string shown;
  };
  const std::vector<Case> cases{
      {{{"COLORTERM", "truecolor"}}, "[unset]"},
      {{{"COLORTERM", "TrueColor"}}, "[1]"},
      {{{"COLORTERM", "truecolor"}, {"NO_COLOR", "own"}}, "[own]"},
  };
  for (const auto& [environment, shown] : cases) {
    auto request = shell_request({"-c", "printf '[%s]' \"${NO_COLOR-unset}\""});
    request.environment = environment;
    const auto id = request.terminal_id;
    ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
    ASSERT_TRUE(wait_until_exited(*registry, id));
    EXPECT_EQ(snapshot(id).output, shown);
  }
}

TEST_F(TerminalSpawn, AProgramThatCannotStartLeavesNothingBehind) {
  auto request = shell_request({});
  request.program = "brindlemoor-no-such-program";
  const auto id = request.terminal_id;
  const auto started = spawn_terminal_session(registry, std::move(request));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(),
            (ipc::CommandError{"TERMINAL_OPERATION_FAILED", "The terminal operation could not be completed."}));
  EXPECT_TRUE(list_terminal_snapshots(*registry).empty());
}

TEST_F(TerminalSpawn, FollowsTheTitleAndSessionAFakeCodexAnnounces) {
  auto request = shell_request({});
  request.program = "codex";
  request.args = {"--end-session"};
  request.kind = "codex";
  request.name = "Codex";
  request.title_mode = 2;
  request.environment["PATH"] = testing::path_with_fake_agents();
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  std::uint64_t offset = 0;
  read_output_until(*registry, id, offset, [](auto& t) { return holds(t, "brew upgrade codex"); });

  const auto running = snapshot(id);
  EXPECT_EQ(running.name, "Fix the failing build");
  EXPECT_EQ(running.agent_session_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_TRUE(running.has_user_input);
  EXPECT_TRUE(running.codex_update_available);

  const auto writer = TerminalSessionTestAccess::locked(
      *registry->find(id), [](const TerminalSessionState& session) { return session.input_writer; });
  {
    std::lock_guard lock(writer->mutex);
    ASSERT_TRUE(writer->writer.write_all("\r").has_value());
  }
  ASSERT_TRUE(wait_until_exited(*registry, id));
  const auto ended = snapshot(id);
  // The end marker cleared the announced session; the name stays.
  EXPECT_FALSE(ended.agent_session_id.has_value());
  EXPECT_EQ(ended.name, "Fix the failing build");
  EXPECT_EQ(ended.exit_code, 0);
}

// The line that names a terminal after its first request is followed once
// the write is done, with the session's lock taken again: a name the user
// gave while the write waited for the writer, or the program's end
// meanwhile, must not be overwritten by it.
TEST_F(TerminalSpawn, AWrittenLineNamesTheTerminalUnlessARenameOrTheEndCameWhileItWaited) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> meanwhile;
    std::string name;
  } cases[] = {
      {"nothing", [](const std::string&) {}, "fix the build"},
      {"a rename", [&](const std::string& id) { EXPECT_TRUE(rename_terminal_session(*registry, id, "Mine")); }, "Mine"},
      {"the program's end",
       [&](const std::string& id) {
         EXPECT_TRUE(registry->find(id)->job()->terminate().has_value());
         EXPECT_TRUE(wait_until_exited(*registry, id));
       },
       "Shell"},
  };
  for (const auto& [what, meanwhile, name] : cases) {
    SCOPED_TRACE(what);
    auto request = shell_request({"-c", "read line; read line"});
    const auto id = request.terminal_id;
    ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
    ASSERT_EQ(terminal_write_prompt_input(*registry, id, "fix the build"), true);
    const auto writer = TerminalSessionTestAccess::locked(
        *registry->find(id), [](const TerminalSessionState& session) { return session.input_writer; });
    // Declared first, so that a failed step lets the writer go before the write is waited for.
    std::future<std::expected<bool, ipc::CommandError>> submitting;
    std::unique_lock hold(writer->mutex);
    submitting = std::async(std::launch::async, [&] { return terminal_write_prompt_input(*registry, id, "\r"); });
    // The Enter was taken (the terminal now has user input) and waits for the writer.
    ASSERT_TRUE(testing::eventually([&] { return snapshot(id).has_user_input; }));
    meanwhile(id);
    hold.unlock();
    static_cast<void>(submitting.get());
    EXPECT_EQ(snapshot(id).name, name);
  }
}

TEST_F(TerminalSpawn, APromptThatWaitsForTheUserIsSeen) {
  auto request = shell_request({});
  request.program = "claude";
  request.kind = "claude";
  request.name = "Claude Code";
  request.environment["PATH"] = testing::path_with_fake_agents();
  const auto id = request.terminal_id;
  ASSERT_TRUE(spawn_terminal_session(registry, std::move(request)).has_value());
  std::uint64_t offset = 0;
  read_output_until(*registry, id, offset, [](auto& t) { return holds(t, "2. No"); });
  // The screen is drawn after the read is kept, so the status follows a moment later.
  EXPECT_TRUE(testing::eventually([&] { return snapshot(id).status == TerminalStatus::waiting_input; }));
}

TEST(TerminalNames, DefaultNamesAndTheirNumberedForms) {
  struct Case {
    std::string kind;
    std::string name;
    bool is_default;
  };
  const std::vector<Case> cases{
      {"claude", "Claude Code", true},         {"claude", "Claude Code 3", true}, {"claude", "Claude Code3", false},
      {"claude", "Claude Code ", false},       {"codex", "Codex 14", true},       {"codex", "codex", false},
      {"copilot", "GitHub Copilot CLI", true}, {"custom", "Custom", false},       {"claude", "My review", false},
  };
  for (const auto& [kind, name, is_default] : cases) {
    EXPECT_EQ(is_default_terminal_name(kind, name), is_default) << kind << " / " << name;
  }
}

TEST(TerminalNames, DecideHowATerminalFollowsTitles) {
  struct Case {
    std::string kind;
    std::string name;
    std::uint8_t mode;
    bool has_user_input;
    TerminalNameRules rules;
  };
  const std::vector<Case> cases{
      {"claude", "Claude Code 3", 2, false, {true, true, false}},
      {"codex", "Codex", 2, false, {true, true, false}},
      {"claude", "My review", 2, false, {false, false, true}},
      {"codex", "My review", 2, false, {false, true, true}},
      {"powershell", "PowerShell 2", 2, false, {false, true, false}},
      {"powershell", "Build shell", 2, false, {false, true, true}},
      {"claude", "My review", 0, true, {false, true, false}},
      {"claude", "Claude", 0, true, {true, true, false}},
      {"claude", "Claude", 7, false, {false, false, true}},
  };
  for (const auto& [kind, name, mode, has_user_input, rules] : cases) {
    auto request = shell_request({});
    request.kind = kind;
    request.name = name;
    request.title_mode = mode;
    request.has_user_input = has_user_input;
    const auto decided = terminal_name_rules(request);
    EXPECT_EQ(decided.prompt_title_tracker, rules.prompt_title_tracker) << kind << " / " << name;
    EXPECT_EQ(decided.capture_titles, rules.capture_titles) << kind << " / " << name;
    EXPECT_EQ(decided.keep_name, rules.keep_name) << kind << " / " << name;
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
