#pragma once
// Agents, groups and the schedule file written straight into a data folder,
// the operation router over them, and a wall clock that stands still.

#include "agent_folder_test_support.hpp"
#include "core/application_state.hpp"
#include "personal_agents/agent_operations.hpp"
#include "personal_agents/schedules/agent_schedules.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace brindlemoor::personal_agents::test {

class ScheduleTest : public AgentFolderTest {
 protected:
  ScheduleTest() {
    state->data_dir = std::make_shared<const std::filesystem::path>(data);
    service->wall_clock = [this] { return now; };
  }

  // {"ok": value} or {"failed": sentence}, as the command answers.
  nlohmann::json run(nlohmann::json request) {
    auto result = handle_personal_agent_operation(*service, *state, request);
    return result ? nlohmann::json{{"ok", *result}} : nlohmann::json{{"failed", result.error()}};
  }
  static nlohmann::json failed(std::string_view message) { return {{"failed", message}}; }

  std::filesystem::path schedules_file() const { return data / "agent-schedules.json"; }
  nlohmann::json schedules() const { return read_json(schedules_file()); }
  void write_schedules(const nlohmann::json& list) const {
    ASSERT_TRUE(platform::write_file_bytes(schedules_file(), list.dump(2)));
  }

  // The clock's time `minutes` from now, as schedules store it.
  std::string at(std::chrono::minutes minutes) const { return schedule_time_text(now + minutes); }

  std::chrono::system_clock::time_point now =
      std::chrono::sys_days{std::chrono::year{2026} / 1 / 5} + std::chrono::hours(10);
  std::shared_ptr<core::ApplicationState> state = std::make_shared<core::ApplicationState>();
};

}  // namespace brindlemoor::personal_agents::test
