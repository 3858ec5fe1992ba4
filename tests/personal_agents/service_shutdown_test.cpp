// The service's shutdown with turns under way: it returns only once every
// turn has ended and its threads are joined, and tells the observer nothing
// from then on.

#include "agent_turn_test_support.hpp"
#include "fixtures/fake_agents.hpp"
#include "personal_agents/turns/agent_turns.hpp"

#include <signal.h>
#include <cerrno>

namespace brindlemoor::personal_agents::test {
namespace {

constexpr std::string_view solo_agent = "0b6c1f0e-6a52-4b1e-9d53-2f0c4a1e7d10";
constexpr std::string_view first_member = "1c7d2a1f-7b63-4c2f-8e64-3a1d5b2f8e21";
constexpr std::string_view second_member = "2d8e3b2a-8c74-4d3a-9f75-4b2e6c3a9f32";
constexpr std::string_view stopped_group = "3e9f4c3b-9d85-4e4b-8a86-5c3f7d4b0a43";

class ServiceShutdownTest : public AgentTurnTest {
 protected:
  std::size_t initializes_read() {
    const auto input = runtime_input();
    return static_cast<std::size_t>(std::count_if(input.begin(), input.end(), [](const json& message) {
      return message.is_object() && message.value("method", "") == "initialize";
    }));
  }
  std::size_t rows_observed() {
    std::lock_guard lock(observed_mutex);
    return observed.size();
  }
};

TEST_F(ServiceShutdownTest, EndsAndJoinsEveryTurnBeforeItReturnsAndTellsTheObserverNothingMore) {
  for (const auto id : {solo_agent, first_member, second_member})
    write_agent(id, {{"name", "Agent"}, {"runtime", "hermes"}});
  std::filesystem::create_directories(data / "agent-groups" / std::string(stopped_group));
  ASSERT_TRUE(platform::write_file_bytes(
      data / "agent-groups" / std::string(stopped_group) / "settings.json",
      json{{"id", stopped_group}, {"name", "Team"}, {"memberIds", {first_member, second_member}}}.dump()));
  // Runtimes that read the first request and never answer it.
  play(json::array({receive(), json{{"readAll", true}}}));
  ASSERT_EQ(send(solo_agent), json({{"ok", nullptr}}));
  ASSERT_EQ(call({{"operation", "send-group"}, {"id", stopped_group}, {"message", "plan it"}}),
            json({{"ok", nullptr}}));
  // Ada's turn and the group's first member's.
  ASSERT_TRUE(testing::eventually([&] { return initializes_read() == 2; }));

  const auto observed_before = rows_observed();
  shut_down_personal_agents(*service);

  EXPECT_EQ(service->threads.size(), 0U);
  EXPECT_EQ(service->agent_workers->lock().size(), 0U);
  EXPECT_EQ(service->group_workers->lock().size(), 0U);
  EXPECT_EQ(rows_observed(), observed_before);
  for (const auto id : {solo_agent, first_member}) EXPECT_EQ(transcript(id).back()["text"], stopped_by_user) << id;
  // The group stopped before its second member's turn.
  EXPECT_EQ(transcript(second_member).size(), 0U);
  for (const auto& record : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
    if (!record.contains("pid")) continue;
    EXPECT_NE(::kill(record["pid"].get<int>(), 0), 0);
    EXPECT_EQ(errno, ESRCH);
  }
  EXPECT_EQ(send(solo_agent), failed(service_shutting_down));
}

}  // namespace
}  // namespace brindlemoor::personal_agents::test
