#include "personal_agents/schedules/schedule_timer.hpp"

#include "agent_turn_test_support.hpp"
#include "personal_agents/schedules/agent_schedules.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brindlemoor::personal_agents::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ada = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr std::string_view bob = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ScheduleTimer : public AgentTurnTest {
 protected:
  ScheduleTimer() {
    service->wall_clock = [this] { return now; };
    write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}, {"model", "m1"}});
    write_agent(bob, {{"name", "Bob"}, {"runtime", "hermes"}, {"archived", true}});
  }

  std::string at(std::chrono::minutes minutes) const { return schedule_time_text(now + minutes); }
  json schedule(std::string id, std::string_view target, json members) const {
    json schedule{{"id", std::move(id)},  {"targetId", target}, {"targetKind", "agent"},
                  {"prompt", "Check in"}, {"enabled", true},    {"scheduleKind", "interval"},
                  {"scheduleValue", "5"}, {"timezone", "UTC"},  {"nextRunAt", at(-1min)}};
    if (members.is_object()) schedule.update(members);
    return schedule;
  }
  void write_schedules(const json& list) const {
    ASSERT_TRUE(platform::write_file_bytes(data / "agent-schedules.json", list.dump(2)));
  }
  json schedules() const {
    return json::parse(platform::read_file_bytes(data / "agent-schedules.json").value_or("null"));
  }

  std::chrono::system_clock::time_point now =
      std::chrono::sys_days{std::chrono::year{2026} / 1 / 5} + std::chrono::hours(10);
};

TEST_F(ScheduleTimer, ADueScheduleIsSentOnceAndMovedOn) {
  play(then(handshake(), {answer({{"stopReason", "end_turn"}}), json{{"readAll", true}}}));
  const json list = json::array({
      schedule("due", ada, {{"prompt", "Summarise my inbox"}}),
      schedule("archived", bob, {}),
      schedule("off", ada, {{"enabled", false}}),
      schedule("unparsable", ada, {{"nextRunAt", "soon"}}),
      schedule("future", ada, {{"nextRunAt", at(1min)}}),
      schedule("hours-only", bob, {{"hours", 3}}),
      schedule("nothing", bob, {}),
  });
  auto written = list;
  written[5].erase("scheduleKind");
  written[5].erase("scheduleValue");
  for (const auto* key : {"scheduleKind", "scheduleValue", "timezone"}) written[6].erase(key);
  write_schedules(written);

  run_agent_schedule_timer_pass(*service, *state);
  ASSERT_TRUE(testing::eventually([&] { return idle(ada); }));

  auto expected = written;
  for (const int fired : {0, 1, 5, 6}) expected[fired]["lastRunAt"] = at(0min);
  expected[0]["nextRunAt"] = at(5min);
  expected[0]["lastError"] = nullptr;
  expected[1]["nextRunAt"] = at(5min);
  expected[1]["lastError"] = "This agent is archived.";
  expected[5]["nextRunAt"] = at(180min);
  expected[5]["lastError"] = "This agent is archived.";
  expected[6]["nextRunAt"] = at(1440min);
  expected[6]["lastError"] = "This agent is archived.";
  EXPECT_EQ(schedules(), expected);
  const auto rows = transcript(ada);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]["role"], "user");
  EXPECT_EQ(rows[0]["text"], "Summarise my inbox");

  // Nothing is due any more until the clock reaches the next run.
  run_agent_schedule_timer_pass(*service, *state);
  EXPECT_EQ(schedules(), expected);
  EXPECT_EQ(transcript(ada).size(), rows.size());
}

TEST_F(ScheduleTimer, AScheduleWithAnUnknownZoneHoldsUpThoseAfterIt) {
  const json list = json::array({
      schedule("broken", bob, {{"scheduleKind", "daily"}, {"scheduleValue", "09:00"}, {"timezone", "Mars/Olympus"}}),
      schedule("after", bob, {}),
  });
  write_schedules(list);
  run_agent_schedule_timer_pass(*service, *state);
  EXPECT_EQ(schedules(), list);
}

TEST_F(ScheduleTimer, TheThreadPassesAtOnceAndEndsOnTheShuttingDownFlag) {
  write_schedules(json::array({schedule("archived", bob, {})}));
  std::thread timer([this] { run_agent_schedule_timer(service, state); });
  EXPECT_TRUE(testing::eventually([&] { return schedules()[0].contains("lastRunAt"); }));
  service->shutting_down->store(true);
  // Well inside one 15-second wait: the flag is seen between the short sleeps.
  const auto stopping = std::chrono::steady_clock::now();
  timer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
}

}  // namespace
}  // namespace brindlemoor::personal_agents::test
