#include "personal_agents/records/agent_groups.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/turns/agent_turns.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "support/json/stored_records.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <mutex>
#include <stop_token>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

std::filesystem::path group_data_folder(const core::ApplicationState& state) {
  return state.data_dir ? *state.data_dir : std::filesystem::path();
}

// The stored members in their stored order, each normalised.
AgentResult<std::vector<std::string>> ordered_members(const json& group) {
  const auto members = support::read_stored<AgentProfile>(group).member_ids;
  if (!members) return agent_failure("The group members are invalid.");
  std::vector<std::string> ids;
  for (const auto& member : *members) {
    auto id = normalize_agent_id(member);
    if (!id) return std::unexpected(std::move(id.error()));
    ids.push_back(std::move(*id));
  }
  return ids;
}

void forget_group(PersonalAgentService& service, std::string_view group_id) {
  service.group_workers->lock().erase(group_id);
}

// Waits for one member's turn to end. A stop of the group that came while
// the turn was starting may have missed it, so the group is asked to stop
// once more: the turn's record is in place by now.
void wait_for_member(const AgentGroupWorker& worker, TurnCompletion& completion) {
  if (completion.wait(worker.cancel->raised())) return;
  (void)stop_group_turn(*worker.service, worker.group_id);
  (void)completion.wait();
}

}  // namespace

AgentResult<void> start_group_turn(PersonalAgentService& service, const core::ApplicationState& state,
                                   std::string_view group_id, std::string_view message) {
  const auto data_folder = group_data_folder(state);
  auto id = normalize_agent_id(group_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto group = read_group_settings(data_folder, *id);
  if (!group) return std::unexpected(std::move(group.error()));
  auto members = ordered_members(*group);
  if (!members) return std::unexpected(std::move(members.error()));
  if (members->size() < group_member_minimum) {
    return agent_failure("Add at least two agents to this group before sending a message.");
  }
  for (const auto& member : *members) {
    auto agent = read_agent_settings(data_folder, member);
    if (!agent) return std::unexpected(std::move(agent.error()));
    if (auto problem = check_runtime_passed_once(profile_text(*agent, &AgentProfile::runtime)))
      return std::unexpected(std::move(*problem));
  }

  auto cancel = std::make_shared<support::WaitableFlag>();
  {
    // Held together while the group is marked working, so that a group
    // message and a direct message to a member cannot both win.
    const std::lock_guard storage(*service.storage_lock);
    auto current = read_group_settings(data_folder, *id);
    if (!current) return std::unexpected(std::move(current.error()));
    if (support::read_stored<AgentProfile>(*current).member_ids !=
        support::read_stored<AgentProfile>(*group).member_ids) {
      return agent_failure("The group members changed. Try sending your message again.");
    }
    for (const auto& member : *members) {
      if (auto agent = read_agent_settings(data_folder, member); !agent) {
        return std::unexpected(std::move(agent.error()));
      }
    }
    auto groups = service.group_workers->lock();
    if (groups.find(*id) != nullptr) return agent_failure("This group is already working.");
    auto workers = service.agent_workers->lock();
    for (const auto& member : *members) {
      if (workers.find(member) != nullptr) {
        return agent_failure("A group member is already working. Wait for it to finish first.");
      }
    }
    groups.insert(*id, GroupWorkerRecord{cancel});
  }

  if (auto recorded = record_group_message(service, state, *id, message); !recorded) {
    forget_group(service, *id);
    return recorded;
  }
  AgentGroupWorker worker{service.shared_from_this(), state, std::move(*members), std::string(message), *id, cancel};
  const bool started = service.threads.start("agent-group", [worker = std::move(worker)](std::stop_token stop) mutable {
    // A stop of the service ends the round as the user's stop of the group does.
    const std::stop_callback cancel_on_stop(stop, [flag = worker.cancel] { flag->store(true); });
    run_agent_group_worker(std::move(worker));
  });
  if (!started) {
    forget_group(service, *id);
    return agent_failure("Groups are unavailable.");
  }
  return {};
}

AgentResult<void> record_group_message(PersonalAgentService& service, const core::ApplicationState& state,
                                       std::string_view group_id, std::string_view message) {
  const auto data_folder = group_data_folder(state);
  const std::lock_guard storage(*service.storage_lock);
  auto folder = group_folder_path(data_folder, group_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto appended = append_chat_row(*folder / chat_file_name, make_chat_row("user", message)); !appended) {
    return appended;
  }
  auto group = read_group_settings(data_folder, group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!group->is_object()) return agent_failure("The saved settings are invalid.");
  group->update(record_json(RecordTouch{.updated_at = support::now_rfc3339_offset(),
                                        .preview = std::string(support::cut_at_char_count(message, chat_preview_chars))}));
  return write_json_file_atomically(*folder / "settings.json", *group);
}

void run_agent_group_worker(AgentGroupWorker worker) {
  auto& service = *worker.service;
  const auto data_folder = group_data_folder(worker.state);
  const std::optional<std::string> group_id = worker.group_id;
  for (const auto& member : worker.member_ids) {
    if (worker.cancel->load() || service.shutting_down->load()) break;
    auto started = start_agent_turn(service, worker.state, member, worker.message, group_id, 0);
    if (started) {
      wait_for_member(worker, **started);
      continue;
    }
    // A member that cannot answer now says so in both conversations; one
    // that was archived or deleted meanwhile says nothing.
    auto agent = read_agent_settings(data_folder, member);
    if (!agent) continue;
    (void)record_chat_row(service, data_folder, member, group_id, make_chat_row("error", started.error(), &*agent));
  }
  forget_group(service, worker.group_id);
}

}  // namespace brindlemoor::personal_agents
