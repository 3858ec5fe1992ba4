#include "personal_agents/tools/agent_tools.hpp"

#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/chat_transcript.hpp"
#include "schedule_test_support.hpp"

#include <gtest/gtest.h>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::routine_tools_test {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view ada = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view bob = "7d444840-9dc0-41f1-9e5a-2e0e2ea7e0f3";
constexpr std::string_view crew = "9b2c6f1e-3d4a-4b5c-8d6e-7f8091a2b3c4";

json ok(json value) { return {{"ok", std::move(value)}}; }

class RoutineTools : public test::ScheduleTest {
 protected:
  RoutineTools() {
    write_agent(ada, agent);
    write_agent(bob, {{"id", bob}, {"name", "Bob"}});
    write_group(crew, {{"id", crew}, {"name", "Crew"}, {"memberIds", {ada, bob}}});
  }

  json call(std::string_view name, json arguments, std::optional<std::string> group = std::nullopt) {
    AgentToolCall tool_call{.service = *service,
                            .data_folder = data,
                            .agent = agent,
                            .group_id = std::move(group),
                            .collaboration_depth = 0,
                            .cancel = nullptr,
                            .collaboration_count = count};
    auto result = dispatch_personal_agent_tool(tool_call, {{"name", name}, {"arguments", std::move(arguments)}});
    return result ? ok(*result) : failed(result.error());
  }

  static json routine(std::string id, std::string_view kind, std::string_view target, json members = {}) {
    json routine{{"id", std::move(id)},   {"targetKind", kind},
                 {"targetId", target},    {"name", "Inbox"},
                 {"prompt", "Summarise"}, {"scheduleKind", "interval"},
                 {"scheduleValue", "60"}, {"timezone", "UTC"},
                 {"enabled", true},       {"nextRunAt", "2026-01-05T11:00:00+00:00"}};
    if (members.is_object()) routine.update(members);
    return routine;
  }

  std::vector<json> activity(std::string_view id, bool group = false) {
    const auto folder = group ? group_folder(id) : agent_folder(id);
    std::vector<json> rows;
    for (auto& row : read_chat_transcript(folder / chat_file_name).value_or(std::vector<json>{})) {
      if (row["role"] == "activity") rows.push_back(row);
    }
    return rows;
  }

  json agent = {{"id", ada}, {"name", "Ada"}, {"timezone", "Europe/Paris"}};
  std::uint32_t count = 0;
};

TEST_F(RoutineTools, EachConversationSeesAndSwitchesOnlyItsOwnRoutines) {
  const json list = json::array({routine("a1", "agent", ada), routine("b1", "agent", bob), routine("g1", "group", crew),
                                 routine("a2", "agent", ada, {{"enabled", false}}), routine("x", "group", ada)});
  write_schedules(list);
  EXPECT_EQ(call("list_routines", json()), ok(json::array({list[0], list[3]})));
  EXPECT_EQ(call("list_routines", json(), std::string(crew)), ok(json::array({list[2]})));

  const auto before = read_text(schedules_file());
  for (const json& arguments : {json{{"id", "b1"}, {"enabled", false}}, json{{"id", "g1"}, {"enabled", false}}}) {
    EXPECT_EQ(call("set_routine_enabled", arguments), failed("Choose a routine belonging to this conversation."))
        << arguments;
  }
  EXPECT_EQ(read_text(schedules_file()), before);
  EXPECT_TRUE(activity(ada).empty());

  EXPECT_EQ(call("set_routine_enabled", {{"id", "a1"}, {"enabled", false}}), ok({{"id", "a1"}, {"enabled", false}}));
  EXPECT_EQ(schedules()[0]["enabled"], false);
  EXPECT_EQ(call("set_routine_enabled", {{"id", "g1"}, {"enabled", true}}, std::string(crew)),
            ok({{"id", "g1"}, {"enabled", true}}));
  const auto rows = activity(ada);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["text"], "Routine a1: paused");
  EXPECT_EQ(rows[0]["authorId"], ada);
  EXPECT_EQ(rows[1]["text"], "Routine g1: resumed");
  ASSERT_EQ(activity(crew, true).size(), 1u);
  EXPECT_EQ(activity(crew, true)[0]["text"], "Routine g1: resumed");
}

TEST_F(RoutineTools, AnIdOfAnotherKindPicksOutNoOtherConversationsSchedule) {
  auto foreign = routine("b1", "agent", bob);
  foreign.erase("id");
  write_schedules(json::array({foreign, routine("a1", "agent", ada)}));
  const auto before = read_text(schedules_file());
  EXPECT_EQ(call("set_routine_enabled", {{"enabled", false}}),
            failed("Choose a routine belonging to this conversation."));
  EXPECT_EQ(read_text(schedules_file()), before);
}

TEST_F(RoutineTools, ASavedRoutineTargetsTheConversationInTheAgentsZone) {
  const auto saved = call("save_routine", {{"name", "Inbox"},
                                           {"prompt", "Summarise"},
                                           {"scheduleKind", "daily"},
                                           {"scheduleValue", "09:00"},
                                           {"targetId", bob},
                                           {"targetKind", "group"}});
  ASSERT_TRUE(saved.contains("ok")) << saved;
  const auto& routine = saved["ok"];
  EXPECT_EQ(routine["targetId"], ada);
  EXPECT_EQ(routine["targetKind"], "agent");
  EXPECT_EQ(routine["timezone"], "Europe/Paris");
  EXPECT_EQ(schedules(), json::array({routine}));
  const auto rows = activity(ada);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["text"],
            "Routine saved: Inbox \u00b7 daily 09:00 (Europe/Paris) \u00b7 next 2026-01-06T08:00:00+00:00");

  agent.erase("timezone");
  const auto in_group = call("save_routine", {{"prompt", "Stand-up"}, {"scheduleValue", "30"}}, std::string(crew));
  ASSERT_TRUE(in_group.contains("ok")) << in_group;
  EXPECT_EQ(in_group["ok"]["targetKind"], "group");
  EXPECT_EQ(in_group["ok"]["targetId"], crew);
  EXPECT_EQ(in_group["ok"]["timezone"], "UTC");
  EXPECT_EQ(activity(crew, true).size(), 1u);
}

TEST_F(RoutineTools, TheSameEnabledRoutineIsAnsweredInsteadOfSavedTwice) {
  const json same{{"name", "Inbox"},
                  {"prompt", "Summarise"},
                  {"scheduleKind", "interval"},
                  {"scheduleValue", "60"},
                  {"timezone", "UTC"}};
  write_schedules(json::array({routine("b1", "agent", bob), routine("a1", "agent", ada)}));
  const auto before = read_text(schedules_file());
  EXPECT_EQ(call("save_routine", same), ok(routine("a1", "agent", ada)));
  EXPECT_EQ(read_text(schedules_file()), before);
  EXPECT_TRUE(activity(ada).empty());

  // Paused, it is no duplicate: a second one is saved.
  write_schedules(json::array({routine("a1", "agent", ada, {{"enabled", false}})}));
  const auto saved = call("save_routine", same);
  ASSERT_TRUE(saved.contains("ok")) << saved;
  EXPECT_NE(saved["ok"]["id"], "a1");
  EXPECT_EQ(schedules().size(), 2u);
  EXPECT_EQ(activity(ada).size(), 1u);
}

TEST_F(RoutineTools, AnEditMustNameARoutineOfThisConversation) {
  write_schedules(json::array({routine("0c2f6b49-8a49-4b0e-9d7e-1c2b3a4d5e6f", "agent", bob)}));
  EXPECT_EQ(
      call("save_routine", {{"id", "0c2f6b49-8a49-4b0e-9d7e-1c2b3a4d5e6f"}, {"prompt", "Mine now"}, {"hours", 1}}),
      failed("Choose a routine belonging to this conversation."));
  EXPECT_EQ(call("save_routine", json::array()), failed("Enter a valid prompt (up to 8000 characters)."));
  ASSERT_TRUE(platform::write_file_bytes(schedules_file(), "{}"));
  EXPECT_EQ(call("list_routines", json()), failed("Saved schedules are invalid."));
}

}  // namespace brindlemoor::personal_agents::routine_tools_test
