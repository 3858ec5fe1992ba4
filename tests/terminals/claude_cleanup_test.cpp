#include "terminals/agent_sessions/claude_cleanup.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "terminals/agent_sessions/claude_sessions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_whole_file;

constexpr const char* session_1 = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr const char* session_2 = "6fa459ea-ee8a-4ca4-894e-db77e160355e";
constexpr const char* cleaned_browser_session = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* not_stopped = "brindlemoor: could not stop owned Claude background session ";

// The stand-in for Claude's "stop": it logs to stop.log in its configuration folder.
fs::path fake_claude() {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const fs::path root =
      fixtures != nullptr ? fs::path(fixtures) : fs::path(__FILE__).parent_path().parent_path() / "fixtures";
  return root / "agents" / "cleanup" / "claude";
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ClaudeCleanup : public ::testing::Test {
 protected:
  fs::path config() const { return data / "claude-config"; }
  fs::path records() const { return data / "terminal-cleanup-run"; }

  json record(std::optional<std::string> session, const fs::path& state_file) const {
    return {{"program", fake_claude().string()},
            {"config_directory", config().string()},
            {"session", session ? json(*session) : json(nullptr)},
            {"browser", {{"state_file", state_file.string()}, {"session", cleaned_browser_session}}}};
  }
  void write_record(const std::string& name, const json& value) const { write_text(records() / name, value.dump()); }
  void write_roster(const json& workers) const {
    write_text(claude_roster_path(config()), json{{"workers", workers}}.dump());
  }
  std::string stop_log() const { return read_whole_file(config() / "stop.log"); }

  std::string run(const ClaudeCleanupLimits& limits = {}) const {
    std::ostringstream errors;
    stop_owned_claude_sessions(data.path(), records(), errors, limits);
    return errors.str();
  }

  testing::TempDir data;
};

TEST_F(ClaudeCleanup, StopsEachOwnedWorkerOnceAndDeletesTheRecords) {
  const json browser_flags = json::array(
      {"--mcp-config", json{{"mcpServers",
                             {{"brindlemoor_browser",
                               {{"env",
                                 {{"BRINDLEMOOR_BROWSER_STATE_FILE", (data / "browser-broker.json").string()},
                                  {"BRINDLEMOOR_BROWSER_SESSION", cleaned_browser_session}}}}}}}}
                           .dump()});
  write_roster({{"0a1b2c3d", {{"sessionId", session_1}}},
                {"0a1b2c3e", {{"sessionId", session_2}, {"dispatch", {{"launch", {{"args", browser_flags}}}}}}},
                {"deadbeef", {{"sessionId", "another"}}},
                {"1234567", {{"sessionId", session_1}}}});
  const auto owned = record(session_1, data / "browser-broker.json");
  write_record("first.json", owned);
  write_record("second.json", owned);
  // What does not read as a record stays where it is.
  write_text(records() / "twice.json", R"({"program":"/a","program":"/b","config_directory":"/c"})");
  write_text(records() / "broken.json", "{");
  fs::create_directories(records() / "folder.json");

  EXPECT_EQ(run(), "");
  EXPECT_EQ(stop_log(), "stop 0a1b2c3d\nstop 0a1b2c3e\n");
  EXPECT_FALSE(fs::exists(records() / "first.json"));
  EXPECT_FALSE(fs::exists(records() / "second.json"));
  for (const char* kept : {"twice.json", "broken.json", "folder.json"}) EXPECT_TRUE(fs::exists(records() / kept));
}

TEST_F(ClaudeCleanup, ReportsEachWorkerThatDoesNotStopAndKillsAStopThatHangs) {
  const std::string marker = testing::unique_marker("claude-stop");
  const testing::ScopedEnvironment mark("BM_TEST_MARK", marker);
  write_roster({{"0000000a", {{"sessionId", session_1}}},
                {"0000000b", {{"sessionId", session_1}}},
                {"0000000c", {{"sessionId", session_1}}}});
  write_text(config() / "fail-0000000a", "");
  write_text(config() / "hang-0000000b", "");
  write_record("record.json", record(session_1, data / "browser-broker.json"));

  EXPECT_EQ(run({.per_stop = std::chrono::milliseconds(300)}),
            std::string(not_stopped) + "0000000a\n" + not_stopped + "0000000b\n");
  EXPECT_NE(stop_log().find("stop 0000000c\n"), std::string::npos);
  EXPECT_TRUE(testing::processes_marked(marker).empty());
  EXPECT_FALSE(fs::exists(records() / "record.json"));
}

TEST_F(ClaudeCleanup, PastTheOverallDeadlineWorkersAreReportedWithoutAStop) {
  write_roster({{"0000000a", {{"sessionId", session_1}}}, {"0000000b", {{"sessionId", session_1}}}});
  write_record("record.json", record(session_1, data / "browser-broker.json"));
  EXPECT_EQ(run({.overall = std::chrono::milliseconds(0)}),
            std::string(not_stopped) + "0000000a\n" + not_stopped + "0000000b\n");
  EXPECT_FALSE(fs::exists(config() / "stop.log"));
  EXPECT_FALSE(fs::exists(records() / "record.json"));
}

TEST_F(ClaudeCleanup, RemembersTheOwnedSessionOnlyInsideTheDataFolder) {
  write_roster({{"0a1b2c3d", {{"sessionId", session_1}}}});
  testing::TempDir elsewhere;
  write_record("inside.json", record(session_1, data / "browser-broker.json"));
  write_record("outside.json", record(session_1, elsewhere / "browser-broker.json"));
  EXPECT_EQ(run(), "");

  const auto remembered = data / "claude-terminal-sessions" / (std::string(cleaned_browser_session) + ".json");
  EXPECT_EQ(read_whole_file(remembered),
            "{\n  \"configDirectory\": \"" + config().string() + "\",\n  \"session\": \"" + session_1 + "\"\n}");
  EXPECT_FALSE(fs::exists(elsewhere / "claude-terminal-sessions"));
}

TEST_F(ClaudeCleanup, LooksAtNoMoreThanTheFirst1024Entries) {
  // Without a roster nothing runs: each record read is only deleted.
  for (int i = 0; i < 1500; ++i) write_record(std::to_string(i) + ".json", record(std::nullopt, "/b/state.json"));
  EXPECT_EQ(run(), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(records()), fs::directory_iterator()), 476);
}

}  // namespace
}  // namespace brindlemoor::terminals
