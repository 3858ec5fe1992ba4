#include "app/cleanup/run_leftovers.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/claude_cleanup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

fs::path cleanup_claude() {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const fs::path root =
      fixtures != nullptr ? fs::path(fixtures) : fs::path(__FILE__).parent_path().parent_path() / "fixtures";
  return root / "agents" / "cleanup" / "claude";
}

// Two runs with their session folders and Claude records; one of them ends.
class RunLeftovers : public ::testing::Test {
 protected:
  fs::path sessions(const std::string& run) const { return data / "agent-sessions" / run; }
  fs::path records() const { return data / "terminal-cleanup-app"; }
  fs::path config(const std::string& run) const { return data / ("claude-config-" + run); }

  // A record of the run's Claude terminal, whose configuration folder lists
  // one worker of the run's conversation.
  fs::path record_of(const std::string& run) const {
    const auto record = records() / terminals::ownership_record_file_name(run);
    write_file(record, nlohmann::json{{"program", cleanup_claude().string()},
                                      {"config_directory", config(run).string()},
                                      {"session", session}}
                           .dump());
    write_file(config(run) / "daemon" / "roster.json",
               nlohmann::json{{"workers", {{"0a1b2c3d", {{"sessionId", session}}}}}}.dump());
    return record;
  }

  // Returns once the stops handed to the pool are done: with one thread,
  // a job given after them runs after them.
  void end_run(const std::string& run, const std::optional<fs::path>& folder) {
    support::BlockingPool blocking(1, std::chrono::seconds(10), "bm-test-left");
    remove_run_leftovers(data.path(), folder, run, blocking);
    std::promise<void> done;
    blocking.submit({.run = [&done] { done.set_value(); }});
    done.get_future().wait();
    blocking.stop();
  }

  testing::TempDir data;
  std::string ended = support::new_uuid_text();
  std::string running = support::new_uuid_text();
  std::string session = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
};

TEST_F(RunLeftovers, AnEndedRunTakesItsEmptySessionFolderAndItsRecordsAlongAndNothingElse) {
  fs::create_directories(sessions(ended));
  fs::create_directories(sessions(running));
  const auto ended_record = record_of(ended);
  const auto running_record = record_of(running);

  end_run(ended, records());

  EXPECT_FALSE(fs::exists(sessions(ended)));
  EXPECT_FALSE(fs::exists(ended_record));
  EXPECT_EQ(read_whole_file(config(ended) / "stop.log"), "stop 0a1b2c3d\n");
  EXPECT_TRUE(fs::exists(sessions(running)));
  EXPECT_TRUE(fs::exists(running_record));
  EXPECT_FALSE(fs::exists(config(running) / "stop.log"));
}

// What the agent or the launch wrote there is what a resume reads.
TEST_F(RunLeftovers, ASessionFolderWithAnythingInItStays) {
  write_file(sessions(ended) / "provider-session-id", session);
  end_run(ended, std::nullopt);
  EXPECT_EQ(read_whole_file(sessions(ended) / "provider-session-id"), session);

  // A run id that is no UUID names no folder of a run.
  fs::create_directories(data / "agent-sessions" / "x");
  end_run("x", records());
  end_run("", records());
  EXPECT_TRUE(fs::exists(data / "agent-sessions" / "x"));
  EXPECT_TRUE(fs::exists(data / "agent-sessions"));
}

}  // namespace
}  // namespace brindlemoor::app
