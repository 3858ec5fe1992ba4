#pragma once
// Routines over a real workspace: the Git repository "w" of the agent-run
// tests with the fake agents first on PATH, the capability and routine
// commands bound, and thread services for thread routines.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capabilities/commands.hpp"
#include "capabilities/store/routine_store.hpp"
#include "routines/commands.hpp"
#include "runs/agent_run_test_support.hpp"
#include "support/text/time_text.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::routines::test {

using nlohmann::json;

// A time `offset` away from now, as routines write it.
inline std::string time_from_now(std::chrono::seconds offset) {
  return support::format_rfc3339_offset(std::chrono::system_clock::now() + offset);
}

class RoutineTest : public runs::test::AgentCommandsTest {
 protected:
  RoutineTest() {
    capabilities::register_capabilities_commands(fixture.table());
    register_routine_commands(fixture.table());
    fixture.manage(services);
  }

  // A save request for an enabled "terminal" routine in "w", run every hour.
  static json routine_request(std::string name = "Nightly") {
    return {{"name", std::move(name)},    {"prompt", "Tidy the docs"}, {"workspaceId", "w"},
            {"agent", "codex"},           {"executionMode", "terminal"}, {"scheduleKind", "interval"},
            {"scheduleValue", "60"},      {"timezone", "UTC"},         {"permissionMode", "review"},
            {"overlapPolicy", "skip"},    {"catchupPolicy", "coalesce"}, {"enabled", true},
            {"skillIds", json::array()}, {"pluginIds", json::array()}};
  }

  json save(const json& request) { return fixture.answer("phase_twelve_save_routine", request); }
  json refuse(const json& request) { return fixture.failure("phase_twelve_save_routine", request); }
  testing::Reply run_now(const std::string& id) {
    return fixture.call_request("phase_twelve_run_routine", json{{"id", id}});
  }

  // The stored routine of that name.
  capabilities::Routine routine(std::string_view name) {
    auto routines = capabilities::list_routines(db());
    EXPECT_TRUE(routines);
    for (auto& r : *routines) {
      if (r.name == name) return r;
    }
    ADD_FAILURE() << "no routine " << name;
    return {};
  }
  // The id of a routine saved from `request`.
  std::string saved_id(const json& request) {
    save(request);
    return routine(request["name"].get<std::string>()).id;
  }

  std::vector<capabilities::RoutineRun> runs_of(const std::string& routine_id) {
    auto runs = capabilities::list_routine_runs(db(), routine_id);
    EXPECT_TRUE(runs);
    return runs ? *runs : std::vector<capabilities::RoutineRun>{};
  }

  std::shared_ptr<thread_runtime::ThreadServices> services =
      std::make_shared<thread_runtime::ThreadServices>(fixture.app());
};

}  // namespace brindlemoor::routines::test
