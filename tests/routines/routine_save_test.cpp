#include "routines/routine_save.hpp"

#include <gtest/gtest.h>

#include "capabilities/routines/routine_schedule.hpp"
#include "routine_test_support.hpp"

namespace brindlemoor::routines::test {
namespace {

class RoutineSave : public RoutineTest {
 protected:
  // A stored skill's id.
  std::string add_skill(const std::string& slug, const std::string& markdown) {
    const json snapshot = fixture.answer("phase_twelve_save_skill", {{"slug", slug},
                                                                     {"name", slug},
                                                                     {"description", ""},
                                                                     {"skillMarkdown", markdown}});
    for (const auto& skill : snapshot["skills"]) {
      if (skill["slug"] == slug) return skill["id"];
    }
    return {};
  }
  static json with(json request, const std::string& key, json value) {
    request[key] = std::move(value);
    return request;
  }
  std::int64_t count(std::string_view table_and_condition, const std::string& id) {
    return std::stoll(text_of("SELECT CAST(COUNT(*) AS TEXT) FROM " + std::string(table_and_condition), id));
  }
};

TEST_F(RoutineSave, EarlyChecksComeBeforeTheFieldChecks) {
  const json invalid_name = with(routine_request(), "name", "   ");
  const json missing_folder = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("empty"));
  execute("UPDATE workspaces SET head_commit = 'No commits' WHERE id = 'empty'");
  const std::pair<json, std::string_view> cases[] = {
      {with(with(invalid_name, "executionMode", "thread"), "agent", "gemini"), agent_without_threads},
      {with(invalid_name, "threadFolderId", missing_folder), folder_needs_thread_routine},
      {with(with(routine_request(), "executionMode", "thread"), "threadFolderId", missing_folder),
       folder_outside_workspace},
      {invalid_name, routine_invalid},
      {with(routine_request(), "permissionMode", "Review"), routine_invalid},
      {with(routine_request(), "id", "not-a-uuid"), routine_invalid},
      {with(routine_request(), "prompt", " ab "), routine_invalid},
      {with(routine_request(), "skillIds", {missing_folder, missing_folder}), routine_invalid},
      {with(routine_request(), "skillIds", {missing_folder}), unknown_capability},
      {with(routine_request(), "workspaceId", "gone"), workspace_gone},
      {with(routine_request(), "workspaceId", "empty"), workspace_without_commit},
  };
  for (const auto& [request, message] : cases) {
    SCOPED_TRACE(request.dump());
    EXPECT_EQ(refuse(request), json(std::string(message)));
  }
  EXPECT_TRUE(capabilities::list_routines(db())->empty());
}

TEST_F(RoutineSave, ScheduleErrorsOfAnEnabledRoutineAreAnswered) {
  const std::tuple<std::string, std::string, std::string, std::string_view> cases[] = {
      {"interval", "4", "UTC", capabilities::interval_out_of_range},
      {"interval", "525601", "UTC", capabilities::interval_out_of_range},
      {"interval", "10 ", "UTC", capabilities::interval_not_a_number},
      {"interval", "60", "Mars/Olympus", capabilities::unknown_time_zone},
      {"interval", "60", "utc", capabilities::unknown_time_zone},
      {"daily", "09:00", "Europe/london", capabilities::unknown_time_zone},
      {"daily", "9:60", "UTC", capabilities::time_value_invalid},
      {"weekly", "Mon@09:00", "UTC", capabilities::weekly_value_invalid},
  };
  for (const auto& [kind, value, zone, message] : cases) {
    SCOPED_TRACE(kind + " " + value + " " + zone);
    json request = routine_request();
    request["scheduleKind"] = kind;
    request["scheduleValue"] = value;
    request["timezone"] = zone;
    EXPECT_EQ(refuse(request), json(std::string(message)));
  }
  // A disabled routine's schedule is not looked at until it is enabled.
  json disabled = with(with(routine_request(), "scheduleValue", "abc"), "enabled", false);
  EXPECT_EQ(save(disabled)["routines"][0]["nextFireAt"], nullptr);
  disabled["id"] = routine("Nightly").id;
  EXPECT_EQ(refuse(with(disabled, "enabled", true)), json(std::string(capabilities::interval_not_a_number)));

  const json manual = save(with(with(routine_request("Manual"), "scheduleKind", "manual"), "scheduleValue", ""));
  EXPECT_EQ(manual["routines"][0]["name"], "Manual");
  EXPECT_EQ(manual["routines"][0]["nextFireAt"], nullptr);
  EXPECT_TRUE(routine("Nightly").next_fire_at == std::nullopt);
  const json hourly = save(with(routine_request("Hourly"), "scheduleValue", "+60"));
  EXPECT_TRUE(support::parse_rfc3339(hourly["routines"][0]["nextFireAt"].get<std::string>()));
}

TEST_F(RoutineSave, ThePromptAndTheEnabledSkillsMustFitOneLaunch) {
  const std::string prompt(18000, 'p');
  const std::string fits = add_skill("ten-letter", "# Skill\n" + std::string(1400 - 8, 'm'));
  const std::string too_big = add_skill("eleven-abc", "# Skill\n" + std::string(1401 - 8, 'm'));
  const std::string off = add_skill("off", "# Skill\n" + std::string(5000, 'm'));
  execute("UPDATE skills SET enabled = 0 WHERE id = ?", off);

  const json request = with(routine_request(), "prompt", prompt);
  EXPECT_EQ(refuse(with(request, "skillIds", {too_big})), json(std::string(launch_too_large)));
  const json saved = save(with(request, "skillIds", {fits, off}));
  EXPECT_EQ(saved["routines"][0]["skillIds"], json({fits, off}));
  EXPECT_EQ(saved["routines"][0]["prompt"].get<std::string>().size(), 18000U);
}

TEST_F(RoutineSave, AReSaveKeepsTheRoutinesHistoryAndRemovalTakesEverythingAlong) {
  const std::string skill = add_skill("review", "# Review\nAlways be kind to the code.");
  const std::string id = saved_id(with(routine_request(), "skillIds", {skill}));
  execute("UPDATE routines SET created_at = 'first', last_fire_at = 'fired', consecutive_failures = 2 WHERE id = ?",
          id);
  execute("INSERT INTO routine_runs (id, routine_id, scheduled_at, status, trigger_reason, created_at) "
          "VALUES ('old-run', ?, 'x', 'completed', 'manual', 'x')",
          id);

  json again = with(with(routine_request(), "id", id), "name", "  Renamed  ");
  again["skillIds"] = {skill};
  const json saved = save(again)["routines"][0];
  EXPECT_EQ(saved["name"], "Renamed");
  EXPECT_EQ(saved["createdAt"], "first");
  EXPECT_EQ(saved["lastFireAt"], "fired");
  EXPECT_EQ(saved["consecutiveFailures"], 2);
  EXPECT_EQ(count("capability_bindings WHERE target_id = ?", id), 1);

  EXPECT_EQ(fixture.failure("phase_twelve_remove_routine", {{"id", "nope"}}), json(std::string(routine_id_invalid)));
  const json removed = fixture.answer("phase_twelve_remove_routine", {{"id", id}});
  EXPECT_EQ(removed["routines"], json::array());
  EXPECT_EQ(count("capability_bindings WHERE target_id = ?", id), 0);
  EXPECT_EQ(count("capability_selections WHERE target_id = ?", id), 0);
  EXPECT_EQ(count("routine_runs WHERE routine_id = ?", id), 0);
  // An id that names no routine is not an error.
  EXPECT_EQ(fixture.answer("phase_twelve_remove_routine", {{"id", id}})["routines"], json::array());
}

}  // namespace
}  // namespace brindlemoor::routines::test
