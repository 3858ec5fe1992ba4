#pragma once
// Recurring messages to agents and groups: every schedule of the
// installation lives in `agent-schedules.json` of the data folder, one JSON
// array whose elements are kept as they are read, so that a writer preserves
// every element and member it does not touch.
//
// Every writer holds the service's storage lock from loading the list to
// writing it back; loading alone takes no lock (the file is replaced whole,
// so a reader sees the old list or the new one).

#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::string_view schedules_file_name = "agent-schedules.json";
inline constexpr std::size_t schedule_limit = 100;
inline constexpr std::string_view schedule_storage_unavailable = "Schedule storage is unavailable.";
inline constexpr std::string_view schedule_missing = "This schedule no longer exists.";

using ScheduleList = std::vector<nlohmann::json>;

std::filesystem::path agent_schedules_path(const std::filesystem::path& data_folder);

// The elements of the file in file order; no file is an empty list.
AgentResult<ScheduleList> load_agent_schedules(const std::filesystem::path& data_folder);

// Writes the whole list back. Call with the storage lock held.
AgentResult<void> write_agent_schedules(const std::filesystem::path& data_folder, const ScheduleList& schedules);

// Creates a schedule, or replaces the one `request.id` names (dropping its
// `lastRunAt`), from the request's `targetId`, `targetKind`, `prompt`,
// `name`, `scheduleKind`, `scheduleValue` or `hours`, `timezone` and
// `nextRunAt`; answers the stored object.
AgentResult<nlohmann::json> save_agent_schedule(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                                const nlohmann::json& request);

// Sets `enabled` of the schedule whose `id` equals `request.id` as JSON;
// every other member, `nextRunAt` included, stays.
AgentResult<void> set_agent_schedule_enabled(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                             const nlohmann::json& request);

// Removes every schedule with the `id` text `id`; removing none still
// rewrites the file.
AgentResult<void> remove_agent_schedule(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                        std::string_view id);

// After a manual run: `lastRunAt` now and `lastError` the send's failure or
// null, in the first schedule with the `id` text `id` (none: nothing changes).
AgentResult<void> record_agent_schedule_run(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                            std::string_view id, const AgentResult<nlohmann::json>& outcome);

// What a schedule keeps as `lastError` after a run: the failure, or none.
std::optional<std::string> outcome_error(const AgentResult<nlohmann::json>& outcome);

// The member `key` of a schedule, null when it is missing (or the schedule
// is no object): two missing members compare equal.
nlohmann::json schedule_member(const nlohmann::json& schedule, std::string_view key);

// Whether `a` and `b` both lack the member `key`, or hold equal values in it.
bool same_schedule_member(const nlohmann::json& a, const nlohmann::json& b, std::string_view key);

// The member `key` as text; missing or not a string: empty.
std::string_view schedule_text(const nlohmann::json& schedule, std::string_view key);

// `time` as schedules store it: UTC with "+00:00".
std::string schedule_time_text(std::chrono::system_clock::time_point time);

}  // namespace brindlemoor::personal_agents
