#include "account/usage/runtime_resources.hpp"
#include "account_test_support.hpp"
#include "fixtures/eventually.hpp"
#include "support/random/uuid.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "terminals/terminal_session_access.hpp"

#include <gmock/gmock.h>

#include <chrono>

namespace brindlemoor::account::test {
namespace {

constexpr std::string_view read_resources = "phase_eight_read_runtime_resources";

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

terminals::TerminalLaunchRequest sleeping_terminal() {
  terminals::TerminalLaunchRequest request;
  request.terminal_id = support::new_uuid_text();
  request.workspace_id = "workspace-key";
  request.tab_id = support::new_uuid_text();
  request.name = "Sleepers";
  request.kind = "custom";
  request.profile_id = "custom";
  request.program = "/bin/sh";
  // Two processes in the job: the shell and the sleep it waits for.
  request.args = {"-c", "sleep 300; exit 0"};
  request.working_folder = "/tmp";
  request.cols = 80;
  request.rows = 30;
  return request;
}

class RuntimeResources : public AccountCommandTest {};

TEST_F(RuntimeResources, TheFirstSampleWithoutTerminalsIsTheApplicationAlone) {
  const auto sample = answer(read_resources, json::object());
  EXPECT_THAT(keys_of(sample),
              ::testing::ElementsAre("app", "brindlemoorCpuPercent", "memory", "runtime", "sampledAt", "terminals"));
  EXPECT_THAT(keys_of(sample["app"]), ::testing::ElementsAre("cpuPercent", "memoryBytes", "processCount"));
  EXPECT_THAT(keys_of(sample["memory"]), ::testing::ElementsAre("freeBytes", "percent", "totalBytes", "usedBytes"));
  EXPECT_THAT(keys_of(sample["runtime"]), ::testing::ElementsAre("pid", "rssBytes"));
  EXPECT_EQ(sample["app"]["cpuPercent"], 0.0);
  EXPECT_EQ(sample["brindlemoorCpuPercent"], 0.0);
  EXPECT_EQ(sample["app"]["processCount"], 1);
  EXPECT_GT(sample["runtime"]["rssBytes"].get<std::uint64_t>(), 0U);
  EXPECT_EQ(sample["app"]["memoryBytes"], sample["runtime"]["rssBytes"]);
  EXPECT_EQ(sample["runtime"]["pid"], ::getpid());
  EXPECT_GT(sample["memory"]["totalBytes"].get<std::uint64_t>(), 0U);
  EXPECT_EQ(sample["terminals"], json::array());
  EXPECT_EQ(answer(read_resources, json::array())["terminals"], json::array());
}

TEST_F(RuntimeResources, ATerminalsJobCountsItsProcessesAndMemory) {
  const auto request = sleeping_terminal();
  const auto started = terminals::start_terminal_session(state_->terminals, request);
  ASSERT_TRUE(started) << started.error().message;
  json sample;
  ASSERT_TRUE(testing::eventually([&] {
    sample = answer(read_resources, json::object());
    return sample["app"]["processCount"] == 3;
  })) << sample;
  EXPECT_GT(sample["app"]["memoryBytes"].get<std::uint64_t>(), sample["runtime"]["rssBytes"].get<std::uint64_t>());
  ASSERT_EQ(sample["terminals"].size(), 1U);
  const auto& terminal = sample["terminals"][0];
  EXPECT_THAT(keys_of(terminal), ::testing::ElementsAre("id", "kind", "name", "pid", "status", "workspaceId"));
  EXPECT_EQ(terminal["id"], request.terminal_id);
  EXPECT_EQ(terminal["kind"], "custom");
  EXPECT_EQ(terminal["name"], "Sleepers");
  EXPECT_EQ(terminal["workspaceId"], "workspace-key");
  EXPECT_EQ(terminal["pid"], *started->pid);
  terminals::TerminalSessionTestAccess::locked(
      *state_->terminals->find(request.terminal_id),
      [](terminals::TerminalSessionState& session) { session.status = terminals::TerminalStatus::waiting_input; });
  EXPECT_EQ(answer(read_resources, json::object())["terminals"][0]["status"], "waiting-input");
  terminals::remove_terminal_session(*state_->terminals, request.terminal_id);
}

TEST(CpuSampler, ReportsTheShareOfAllProcessorsSinceThePreviousSample) {
  using std::chrono::seconds;
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    double total;
    unsigned processors;
    seconds at;
    double percent;
  };
  const Case cases[] = {
      {10, 8, seconds(0), 0},    // the first sample has nothing to compare with
      {14, 8, seconds(1), 50},   // 4 processor-seconds in one second of eight processors
      {12, 8, seconds(2), 0},    // a smaller total (a terminal ended) is never negative
      {40, 1, seconds(3), 100},  // capped
      {41, 0, seconds(3), 0},    // no time passed
  };
  CpuUsageSampler sampler;
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(sample_cpu_percent(sampler, c.total, c.processors, start + c.at), c.percent) << c.total;
  }
}

}  // namespace
}  // namespace brindlemoor::account::test
