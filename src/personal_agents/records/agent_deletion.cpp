#include "personal_agents/records/agent_deletion.hpp"

#include "git/common/temporary_folders.hpp"
#include "personal_agents/records/agent_groups.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/schedules/agent_schedules.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace brindlemoor::personal_agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view storage_unavailable = "Agent storage is unavailable.";

// One file the deletion changes, with what to write back on a failure.
struct Rewrite {
  fs::path path;
  json previous;
  json next;
};

struct DeletionPlan {
  std::vector<Rewrite> rewrites;
};

// The agent folder must be exactly `agents/<id>` once links are resolved:
// a folder that is a link to elsewhere is never renamed or removed.
AgentResult<void> check_managed_location(const fs::path& data_folder, const std::string& id) {
  std::error_code error;
  const auto agents = fs::canonical(data_folder / "agents", error);
  if (error) return agent_failure("The agent folder is unavailable.");
  const auto folder = fs::canonical(data_folder / "agents" / id, error);
  if (error) return agent_failure("The agent folder is unavailable.");
  if (folder != agents / id) return agent_failure("The agent folder points outside its managed location.");
  return {};
}

// Takes the agent out of every group that names it. A running group is left
// alone; a group left with fewer than two members is noted so that its
// schedules are switched off.
AgentResult<std::set<std::string>> plan_group_rewrites(GroupWorkerRegistry::Locked& running,
                                                       const fs::path& data_folder, const std::string& id,
                                                       const std::string& now, DeletionPlan& plan) {
  auto groups = list_agent_groups(data_folder);
  if (!groups) return std::unexpected(std::move(groups.error()));
  std::set<std::string> thinned;
  for (const auto& group : *groups) {
    const auto members = schedule_member(group, "memberIds");
    if (!members.is_array()) return agent_failure("The group members are invalid.");
    if (std::find(members.begin(), members.end(), json(id)) == members.end()) continue;
    const std::string group_id(schedule_text(group, "id"));
    if (running.find(group_id) != nullptr) {
      return agent_failure("Stop this agent's group and wait for it to finish before deleting the agent.");
    }
    auto kept = members;
    kept.erase(std::remove(kept.begin(), kept.end(), json(id)), kept.end());
    if (kept.size() < group_member_minimum) thinned.insert(group_id);
    auto changed = group;
    changed.update(record_json(GroupMembersChange{.member_ids = std::move(kept), .updated_at = now}));
    auto folder = group_folder_path(data_folder, group_id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    plan.rewrites.push_back({*folder / "settings.json", group, std::move(changed)});
  }
  return thinned;
}

// Drops the agent's own schedules and switches off those of the groups it
// leaves with fewer than two members.
AgentResult<void> plan_schedule_rewrite(const fs::path& data_folder, const std::string& id,
                                        const std::set<std::string>& thinned_groups, DeletionPlan& plan) {
  auto schedules = load_agent_schedules(data_folder);
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  ScheduleList repaired;
  for (const auto& schedule : *schedules) {
    const auto kind = schedule_text(schedule, "targetKind");
    const auto target = schedule_member(schedule, "targetId");
    if (kind == "agent" && target == json(id)) continue;
    repaired.push_back(schedule);
    if (kind == "group" && target.is_string() && thinned_groups.contains(target.get<std::string>()) &&
        repaired.back().is_object()) {
      repaired.back().update(record_json(ScheduleSwitch{.enabled = false}));
    }
  }
  if (repaired != *schedules) {
    plan.rewrites.push_back(
        {agent_schedules_path(data_folder), json(std::move(*schedules)), json(std::move(repaired))});
  }
  return {};
}

// Writes the plan in order; a failure puts back what was written and the
// agent folder, and tells whether that succeeded.
AgentResult<void> carry_out(const DeletionPlan& plan, const fs::path& folder, const fs::path& deleting) {
  for (std::size_t written = 0; written < plan.rewrites.size(); ++written) {
    auto result = write_json_file_atomically(plan.rewrites[written].path, plan.rewrites[written].next);
    if (result) continue;
    bool restored = true;
    for (std::size_t undo = written; undo-- > 0;) {
      restored =
          write_json_file_atomically(plan.rewrites[undo].path, plan.rewrites[undo].previous).has_value() && restored;
    }
    std::error_code error;
    fs::rename(deleting, folder, error);
    if (error || !restored) {
      return agent_failure(
          "Deletion stopped while restoring agent storage. Check the local agent folder before retrying.");
    }
    return result;
  }
  return {};
}

}  // namespace

AgentResult<void> archive_agent(PersonalAgentService& service, const fs::path& data_folder, std::string_view id) {
  std::lock_guard storage(*service.storage_lock);
  {
    auto workers = service.agent_workers->lock();
    if (workers.find(id) != nullptr) return agent_failure("Stop the agent before archiving it.");
  }
  auto record = read_agent_settings(data_folder, id);
  if (!record) return std::unexpected(std::move(record.error()));
  // A record that is no object cannot carry the mark.
  if (!record->is_object()) return agent_failure("The saved settings are invalid.");
  record->update(record_json(ArchiveMark{}));
  auto folder = agent_folder_path(data_folder, id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return write_json_file_atomically(*folder / "settings.json", *record);
}

AgentResult<void> delete_agent(PersonalAgentService& service, const fs::path& data_folder, std::string_view id_text) {
  auto id = normalize_agent_id(id_text);
  if (!id) return std::unexpected(std::move(id.error()));
  const fs::path folder = data_folder / "agents" / *id;
  const fs::path deleting = data_folder / "agents" / (std::string(deleting_folder_prefix) + *id);
  {
    std::lock_guard storage(*service.storage_lock);
    auto groups = service.group_workers->lock();
    auto agents = service.agent_workers->lock();
    if (agents.find(*id) != nullptr) {
      return agent_failure("Stop the agent and wait for it to finish before deleting it.");
    }
    if (auto record = read_agent_settings(data_folder, *id); !record) return std::unexpected(std::move(record.error()));
    if (auto managed = check_managed_location(data_folder, *id); !managed) return managed;

    DeletionPlan plan;
    auto thinned_groups = plan_group_rewrites(groups, data_folder, *id, schedule_time_text(service.wall_clock()), plan);
    if (!thinned_groups) return std::unexpected(std::move(thinned_groups.error()));
    if (auto planned = plan_schedule_rewrite(data_folder, *id, *thinned_groups, plan); !planned) return planned;

    std::error_code error;
    if (fs::exists(fs::symlink_status(deleting, error))) {
      return agent_failure("A previous deletion needs cleanup before this agent can be deleted.");
    }
    fs::rename(folder, deleting, error);
    if (error) return agent_failure("The agent's files are in use. Close them and try again.");
    if (auto done = carry_out(plan, folder, deleting); !done) return done;

    std::lock_guard presentations(service.presentations->mutex);
    service.presentations->presented.erase(*id);
  }
  if (git::remove_folder_tree(deleting)) {
    return agent_failure(
        "The agent was removed, but some local files are in use. Close them and remove its deleting- folder from the "
        "agents directory.");
  }
  return {};
}

}  // namespace brindlemoor::personal_agents
