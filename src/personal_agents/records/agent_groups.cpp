#include "personal_agents/records/agent_groups.hpp"

#include "files/workspace/descriptor_reading.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/agent_views.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/chat_transcript.hpp"
#include "support/json/stored_records.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <dirent.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

// Two forms of one group id name one group.
bool same_group(const std::optional<std::string>& record_group, std::string_view group_id) {
  if (!record_group) return false;
  const auto left = normalize_agent_id(*record_group);
  const auto right = normalize_agent_id(group_id);
  return left && right ? *left == *right : *record_group == group_id;
}

std::string created_at_text(const json& entry) {
  if (!entry.is_object()) return {};
  const auto member = entry.find("createdAt");
  return member != entry.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The newest presentation among the members; on equal times the later member wins.
json newest_member_presentation(PersonalAgentService& service, const json& group) {
  json newest;
  std::string newest_at;
  const auto members = support::read_stored<AgentProfile>(group).member_ids;
  if (!members) return newest;
  std::lock_guard presented(service.presentations->mutex);
  for (const auto& member : *members) {
    // An id of another kind reads as empty text and names no agent.
    if (member.empty()) continue;
    const auto entry = service.presentations->presented.find(presentation_key(member));
    if (entry == service.presentations->presented.end()) continue;
    auto candidate = entry->second;
    const auto at = created_at_text(candidate);
    if (!newest.is_null() && at < newest_at) continue;
    if (candidate.is_object()) candidate.update(record_json(PresentedBy{.agent_id = member}));
    newest = std::move(candidate);
    newest_at = at;
  }
  return newest;
}

}  // namespace

AgentResult<std::vector<json>> list_agent_groups(const std::filesystem::path& data_folder) {
  const auto folder = data_folder / "agent-groups";
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return std::vector<json>{};
  const files::Directory directory(::opendir(folder.c_str()));
  if (!directory) return agent_failure("Groups could not be read.");
  std::vector<json> groups;
  std::size_t examined = 0;
  while (examined < listed_group_folder_limit) {
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++examined;
    auto group = read_group_settings_entry(folder / std::string(name));
    if (group) groups.push_back(std::move(*group));
  }
  return groups;
}

AgentResult<GroupDetail> read_group_detail_record(PersonalAgentService& service, const core::ApplicationState& state,
                                                  std::string_view group_id) {
  const auto data_folder = state.data_dir ? *state.data_dir : std::filesystem::path();
  auto group = read_group_settings(data_folder, group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  auto folder = group_folder_path(data_folder, group_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto rows = read_chat_transcript(*folder / chat_file_name);
  if (!rows) return std::unexpected(std::move(rows.error()));

  json messages(std::move(*rows));
  std::vector<ApprovalView> approvals;
  {
    auto workers = service.agent_workers->lock();
    for (const auto& [agent_id, record] : workers.records()) {
      if (!same_group(record.group_id, group_id)) continue;
      auto member = read_agent_settings(data_folder, agent_id);
      if (!member) return std::unexpected(std::move(member.error()));
      add_live_reply(messages, record, *member);
      if (record.pending_approval) {
        approvals.push_back(ApprovalView{.agent_id = agent_id,
                                         .agent_name = stored_name(*member),
                                         .approval = *record.pending_approval});
      }
    }
  }
  json presentation = newest_member_presentation(service, *group);
  const bool working = service.group_workers->lock().find(group_id) != nullptr;
  return GroupDetail{.group = std::move(*group),
                     .messages = std::move(messages),
                     .approvals = std::move(approvals),
                     .presentation = std::move(presentation),
                     .working = working};
}

AgentResult<json> read_group_detail(PersonalAgentService& service, const core::ApplicationState& state,
                                    std::string_view group_id) {
  auto detail = read_group_detail_record(service, state, group_id);
  if (!detail) return std::unexpected(std::move(detail.error()));
  return record_json(*detail);
}

AgentResult<void> stop_group_turn(PersonalAgentService& service, std::string_view group_id) {
  {
    auto groups = service.group_workers->lock();
    if (auto* record = groups.find(group_id)) record->cancel->store(true);
  }
  auto workers = service.agent_workers->lock();
  for (auto& [agent_id, record] : workers.records()) {
    if (same_group(record.group_id, group_id)) record.cancel->store(true);
  }
  return {};
}

}  // namespace brindlemoor::personal_agents
