#include "personal_agents/schedules/schedule_timer.hpp"

#include "capabilities/routines/routine_schedule.hpp"
#include "personal_agents/agent_operations.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/schedules/agent_schedules.hpp"
#include "support/text/time_text.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::uint64_t max_hours = std::numeric_limits<std::uint64_t>::max() / 60;

std::filesystem::path data_folder_of(const core::ApplicationState& state) {
  return state.data_dir ? *state.data_dir : std::filesystem::path();
}

bool is_due(const json& schedule, std::chrono::system_clock::time_point now) {
  if (!schedule.is_object() || schedule_member(schedule, "enabled") != json(true)) return false;
  const auto next = schedule_member(schedule, "nextRunAt");
  if (!next.is_string()) return false;
  const auto due_at = support::parse_rfc3339(next.get_ref<const std::string&>());
  return due_at && now >= *due_at;
}

// The schedule's value, with the fallbacks of a hand-written file: `hours`
// as minutes, else a day.
std::string value_of(const json& schedule) {
  if (const auto value = schedule_member(schedule, "scheduleValue"); value.is_string()) return value.get<std::string>();
  const auto hours = schedule_member(schedule, "hours");
  if (hours.is_number_unsigned() || (hours.is_number_integer() && hours.get<std::int64_t>() >= 0)) {
    // Beyond a year the grammar refuses the value anyway.
    return std::to_string(std::min<std::uint64_t>(hours.get<std::uint64_t>(), max_hours) * 60);
  }
  return "1440";
}

std::string text_or(const json& schedule, std::string_view key, std::string_view fallback) {
  const auto value = schedule_member(schedule, key);
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// The element the unlocked scan saw, unchanged since: same id, still enabled
// and due at the same time.
json* find_unchanged(ScheduleList& schedules, const json& snapshot) {
  for (auto& schedule : schedules) {
    if (schedule.is_object() && same_schedule_member(schedule, snapshot, "id") &&
        same_schedule_member(schedule, snapshot, "enabled") && same_schedule_member(schedule, snapshot, "nextRunAt")) {
      return &schedule;
    }
  }
  return nullptr;
}

json* find_by_id(ScheduleList& schedules, const json& snapshot) {
  for (auto& schedule : schedules) {
    if (schedule.is_object() && same_schedule_member(schedule, snapshot, "id")) return &schedule;
  }
  return nullptr;
}

enum class Fired { next, end_pass };

// Moves the schedule on under the lock; false when the pass must end.
// `moved` tells whether it is still there to be sent.
bool move_on(PersonalAgentService& service, const std::filesystem::path& folder, const json& snapshot, bool& moved) {
  std::lock_guard storage(*service.storage_lock);
  auto schedules = load_agent_schedules(folder);
  if (!schedules) return false;
  json* schedule = find_unchanged(*schedules, snapshot);
  moved = schedule != nullptr;
  if (!moved) return true;
  const auto now = service.wall_clock();
  const auto next = capabilities::compute_next_routine_fire_time(
      text_or(snapshot, "scheduleKind", "interval"), value_of(snapshot), text_or(snapshot, "timezone", "UTC"), now);
  // Left due: the next pass tries it again.
  if (!next || !next->has_value()) return false;
  schedule->update(record_json(ScheduleRunMark{.next_run_at = **next, .last_run_at = schedule_time_text(now)}));
  return write_agent_schedules(folder, *schedules).has_value();
}

bool record_outcome(PersonalAgentService& service, const std::filesystem::path& folder, const json& snapshot,
                    const AgentResult<json>& outcome) {
  std::lock_guard storage(*service.storage_lock);
  auto schedules = load_agent_schedules(folder);
  if (!schedules) return false;
  if (json* schedule = find_by_id(*schedules, snapshot)) {
    schedule->update(record_json(ScheduleOutcome{.last_error = outcome_error(outcome)}));
  }
  return write_agent_schedules(folder, *schedules).has_value();
}

Fired fire(PersonalAgentService& service, const core::ApplicationState& state, const json& snapshot) {
  const auto folder = data_folder_of(state);
  bool moved = false;
  if (!move_on(service, folder, snapshot, moved)) return Fired::end_pass;
  if (!moved) return Fired::next;
  // The router takes the storage lock itself on its way to the turn.
  const json send{{"operation", schedule_text(snapshot, "targetKind") == "group" ? "send-group" : "send"},
                  {"id", schedule_member(snapshot, "targetId")},
                  {"message", schedule_member(snapshot, "prompt")}};
  const auto outcome = handle_personal_agent_operation(service, state, send);
  return record_outcome(service, folder, snapshot, outcome) ? Fired::next : Fired::end_pass;
}

}  // namespace

void run_agent_schedule_timer_pass(PersonalAgentService& service, const core::ApplicationState& state) {
  const auto schedules = load_agent_schedules(data_folder_of(state));
  if (!schedules) return;
  for (const auto& schedule : *schedules) {
    if (!is_due(schedule, service.wall_clock())) continue;
    if (fire(service, state, schedule) == Fired::end_pass) return;
  }
}

void run_agent_schedule_timer(std::shared_ptr<PersonalAgentService> service,
                              std::shared_ptr<const core::ApplicationState> state) {
  while (!service->shutting_down->load()) {
    run_agent_schedule_timer_pass(*service, *state);
    if (service->shutting_down->wait_for(schedule_timer_interval)) return;
  }
}

}  // namespace brindlemoor::personal_agents
