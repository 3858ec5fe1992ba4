#include "personal_agents/schedules/agent_schedules.hpp"

#include "schedule_test_support.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::agent_schedules_test {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view ada = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view bob = "7d444840-9dc0-41f1-9e5a-2e0e2ea7e0f3";
constexpr std::string_view crew = "9b2c6f1e-3d4a-4b5c-8d6e-7f8091a2b3c4";

class AgentSchedules : public test::ScheduleTest {
 protected:
  AgentSchedules() {
    write_agent(ada, {{"id", ada}, {"name", "Ada"}});
    write_group(crew, {{"id", crew}, {"name", "Crew"}, {"memberIds", {ada, bob}}});
  }

  static json request(json members = json::object()) {
    json base{{"operation", "save-schedule"},
              {"targetId", ada},
              {"targetKind", "agent"},
              {"prompt", "Summarise my inbox"},
              {"hours", 2}};
    base.update(members);
    return base;
  }

  json save(json members = json::object()) { return run(request(std::move(members))); }
  json saved(json members = json::object()) {
    auto answer = save(std::move(members));
    EXPECT_TRUE(answer.contains("ok")) << answer;
    return answer.value("ok", json());
  }
};

TEST_F(AgentSchedules, AnIntervalInHoursIsSavedAsMinutesDueThatLongFromNow) {
  EXPECT_EQ(run({{"operation", "schedules"}}), json({{"ok", json::array()}}));
  const auto schedule = saved();
  const auto id = schedule["id"].get<std::string>();
  EXPECT_TRUE(normalize_agent_id(id) == AgentResult<std::string>(id));
  EXPECT_EQ(schedule, json({{"id", id},
                            {"targetId", ada},
                            {"targetKind", "agent"},
                            {"name", "Summarise my inbox"},
                            {"prompt", "Summarise my inbox"},
                            {"hours", 2},
                            {"scheduleKind", "interval"},
                            {"scheduleValue", "120"},
                            {"timezone", "UTC"},
                            {"nextRunAt", "2026-01-05T12:00:00+00:00"},
                            {"enabled", true},
                            {"lastError", nullptr}}));
  EXPECT_EQ(schedules(), json::array({schedule}));
  EXPECT_EQ(read_text(schedules_file()), json::array({schedule}).dump(2));
  EXPECT_EQ(run({{"operation", "schedules"}}), json({{"ok", json::array({schedule})}}));
}

TEST_F(AgentSchedules, TheStoredHoursFollowTheScheduleValue) {
  const auto group = saved({{"targetId", crew}, {"targetKind", "group"}, {"scheduleValue", "30"}});
  EXPECT_EQ(group["hours"], 0);
  EXPECT_EQ(group["targetKind"], "group");
  const auto daily = saved({{"scheduleKind", "daily"}, {"scheduleValue", "09:00"}, {"timezone", "Europe/Paris"}});
  EXPECT_EQ(daily["hours"], 24);
  EXPECT_EQ(daily["nextRunAt"], "2026-01-06T08:00:00+00:00");
  EXPECT_EQ(schedules().size(), 2u);
}

TEST_F(AgentSchedules, AChosenFirstRunIsKeptAsWrittenWhenItIsStillAhead) {
  EXPECT_EQ(saved({{"nextRunAt", "2026-01-05T13:00:00+02:00"}})["nextRunAt"], "2026-01-05T13:00:00+02:00");
  EXPECT_EQ(saved({{"scheduleKind", "weekly"},
                   {"scheduleValue", "mon@09:00"},
                   {"nextRunAt", "2026-01-05 10:00:01Z"}})["nextRunAt"],
            "2026-01-05T10:00:01Z");
  EXPECT_EQ(save({{"nextRunAt", "2026-01-05T10:00:00+00:00"}}), failed("Choose a first run time in the future."));
  EXPECT_EQ(save({{"nextRunAt", "2026-01-05T11:00:00+02:00"}}), failed("Choose a first run time in the future."));
  EXPECT_EQ(save({{"nextRunAt", "tomorrow"}}), failed("Choose a valid first run time."));
}

TEST_F(AgentSchedules, RequestsThatNameNoRecurringScheduleAreRefused) {
  write_agent(bob, {{"id", bob}, {"name", "Bob"}, {"archived", true}});
  const json cases[][2] = {
      {json{{"hours", 0}}, "Choose a valid interval."},
      {json{{"hours", 8761}}, "Choose a valid interval."},
      {json{{"hours", 1.5}}, "Choose a valid interval."},
      {json{{"hours", -1}}, "Choose a valid interval."},
      {json{{"hours", "2"}}, "Choose a valid interval."},
      {json{{"scheduleKind", "manual"}}, "Choose a recurring schedule."},
      {json{{"scheduleValue", "4"}}, "Interval must be between 5 minutes and one year."},
      {json{{"targetKind", "team"}}, "Choose an agent or group."},
      {json{{"targetId", bob}}, "This agent is archived."},
      {json{{"targetId", "abc"}}, "The agent identifier is invalid."},
      {json{{"targetId", std::string(ada) + "0"}}, "Enter a valid targetId (up to 36 characters)."},
      {json{{"name", "   "}}, "Enter a valid name (up to 100 characters)."},
      {json{{"prompt", std::string(8001, 'p')}}, "Enter a valid prompt (up to 8000 characters)."},
      {json{{"scheduleKind", "daily"}, {"scheduleValue", "09:00"}, {"timezone", "Mars/Olympus"}},
       "Use a valid IANA timezone, such as Europe/London."},
  };
  for (const auto& [members, message] : cases) {
    EXPECT_EQ(save(members), failed(message.get<std::string>())) << members;
  }
  EXPECT_FALSE(std::filesystem::exists(schedules_file()));
}

TEST_F(AgentSchedules, WithoutANameTheFirstEightyCharactersOfThePromptNameIt) {
  std::string prompt;
  for (int i = 0; i < 50; ++i) prompt += "\u00e9a";  // two characters, three bytes
  EXPECT_EQ(saved({{"prompt", "  " + prompt + "  "}})["name"], prompt.substr(0, 40 * 3));
}

TEST_F(AgentSchedules, TheHundredthScheduleIsTheLastButEveryOneStaysEditable) {
  json list = json::array();
  for (int i = 0; i < 100; ++i) {
    list.push_back({{"id", support::new_uuid_text()}, {"targetId", ada}, {"targetKind", "agent"}, {"n", i}});
  }
  list[7]["lastRunAt"] = at(-5min);
  list[7]["lastError"] = "It failed.";
  list[7]["enabled"] = false;
  write_schedules(list);
  EXPECT_EQ(save(), failed("The schedule limit has been reached."));
  const auto id = list[7]["id"].get<std::string>();
  auto upper = id;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto edited = saved({{"id", upper}, {"name", "Edited"}});
  EXPECT_EQ(edited["id"], id);
  EXPECT_EQ(edited["enabled"], true);
  EXPECT_EQ(edited["lastError"], nullptr);
  EXPECT_FALSE(edited.contains("lastRunAt"));
  const auto stored = schedules();
  ASSERT_EQ(stored.size(), 100u);
  EXPECT_EQ(stored[7], edited);
  EXPECT_EQ(stored[8], list[8]);
  EXPECT_EQ(save({{"id", support::new_uuid_text()}}), failed("This schedule no longer exists."));
}

TEST_F(AgentSchedules, AFileThatHoldsNoListFailsEveryReader) {
  const std::pair<std::string, std::string> cases[] = {{"{}", "Saved schedules are invalid."},
                                                       {"[{", "The saved settings are invalid."}};
  for (const auto& [content, message] : cases) {
    ASSERT_TRUE(platform::write_file_bytes(schedules_file(), content));
    for (const json& operation :
         {json{{"operation", "schedules"}}, request(),
          json{{"operation", "toggle-schedule"}, {"id", "x"}, {"enabled", true}},
          json{{"operation", "remove-schedule"}, {"id", "x"}}, json{{"operation", "run-schedule"}, {"id", "x"}}}) {
      EXPECT_EQ(run(operation), failed(message)) << operation;
    }
    EXPECT_EQ(read_text(schedules_file()), content);
  }
}

TEST_F(AgentSchedules, ToggleSwitchesOnlyEnabledAndRemoveRewritesTheList) {
  const auto first = saved();
  const auto second = saved({{"name", "Second"}});
  const json off{{"operation", "toggle-schedule"}, {"id", first["id"]}, {"enabled", false}};
  EXPECT_EQ(run(off), json({{"ok", nullptr}}));
  auto expected = first;
  expected["enabled"] = false;
  EXPECT_EQ(schedules(), json::array({expected, second}));
  now += 3h;  // due meanwhile: switching on keeps the due time
  EXPECT_EQ(run({{"operation", "toggle-schedule"}, {"id", first["id"]}, {"enabled", true}}), json({{"ok", nullptr}}));
  EXPECT_EQ(schedules(), json::array({first, second}));

  EXPECT_EQ(run({{"operation", "toggle-schedule"}, {"id", first["id"]}, {"enabled", "no"}}),
            failed("Choose whether the schedule is enabled."));
  EXPECT_EQ(run({{"operation", "toggle-schedule"}, {"id", "nope"}, {"enabled", true}}),
            failed("This schedule no longer exists."));

  // Compact on disk: an unknown id still rewrites the file in its own form.
  ASSERT_TRUE(platform::write_file_bytes(schedules_file(), json::array({first, second}).dump()));
  EXPECT_EQ(run({{"operation", "remove-schedule"}, {"id", "nope"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(read_text(schedules_file()), json::array({first, second}).dump(2));
  EXPECT_EQ(run({{"operation", "remove-schedule"}, {"id", first["id"]}}), json({{"ok", nullptr}}));
  EXPECT_EQ(schedules(), json::array({second}));
}

TEST_F(AgentSchedules, ARunRecordsTheSendsOutcomeAndAnswersIt) {
  const auto schedule = saved();
  write_agent(ada, {{"id", ada}, {"name", "Ada"}, {"archived", true}});
  now += 1min;
  EXPECT_EQ(run({{"operation", "run-schedule"}, {"id", schedule["id"]}}), failed("This agent is archived."));
  auto expected = schedule;
  expected["lastRunAt"] = "2026-01-05T10:01:00+00:00";
  expected["lastError"] = "This agent is archived.";
  EXPECT_EQ(schedules(), json::array({expected}));
  EXPECT_EQ(run({{"operation", "run-schedule"}, {"id", "nope"}}), failed("This routine no longer exists."));

  // A group's schedule is sent to the group.
  const auto group = saved({{"targetId", crew}, {"targetKind", "group"}});
  write_group(crew, {{"id", crew}, {"name", "Crew"}, {"memberIds", {ada}}});
  const std::string too_few = "Add at least two agents to this group before sending a message.";
  EXPECT_EQ(run({{"operation", "run-schedule"}, {"id", group["id"]}}), failed(too_few));
  EXPECT_EQ(schedules()[1]["lastError"], too_few);
}

}  // namespace brindlemoor::personal_agents::agent_schedules_test
