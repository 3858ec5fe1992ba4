#include "personal_agents/records/agent_views.hpp"

#include "files/workspace/descriptor_reading.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/chat_transcript.hpp"
#include "support/json/stored_records.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include <dirent.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

}  // namespace

std::string presentation_key(std::string_view agent_id) {
  auto key = normalize_agent_id(agent_id);
  return key ? std::move(*key) : std::string(agent_id);
}

AgentResult<std::vector<json>> list_personal_agents(AgentWorkerRegistry& workers,
                                                    const std::filesystem::path& data_folder) {
  const auto folder = data_folder / "agents";
  // Before the first agent is saved there is no folder to list.
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return std::vector<json>{};
  const files::Directory directory(::opendir(folder.c_str()));
  if (!directory) return agent_failure("The agent folder could not be opened.");
  std::vector<json> agents;
  std::size_t examined = 0;
  while (examined < listed_agent_folder_limit) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++examined;
    auto agent = read_agent_settings(data_folder, support::decode_lossy(name));
    if (!agent) continue;
    decorate_agent_status(workers, *agent);
    agents.push_back(std::move(*agent));
  }
  return agents;
}

void decorate_agent_status(AgentWorkerRegistry& workers, json& agent) {
  if (!agent.is_object()) return;
  AgentStatus status{.turn_id = std::nullopt, .progress = nullptr, .status = "idle"};
  {
    auto locked = workers.lock();
    if (const auto* record = locked.find(profile_text(agent, &AgentProfile::id))) {
      status = {.turn_id = record->turn_id,
                .progress = record->progress,
                .status = record->pending_approval ? "waiting" : "working"};
    }
  }
  agent.update(record_json(status));
}

void add_live_reply(json& rows, const AgentWorkerRecord& record, const json& agent) {
  if (record.reply_text.empty()) return;
  const bool recorded = std::ranges::any_of(
      rows, [&](const json& row) { return support::read_stored<TranscriptRow>(row).id == record.turn_id; });
  if (recorded) return;
  auto row = new_chat_row("assistant", record.reply_text, &agent);
  row.id = record.turn_id;
  row.streaming = true;
  rows.push_back(record_json(row));
}

json stored_name(const json& record) {
  if (!record.is_object()) return json();
  const auto member = record.find("name");
  return member != record.end() ? *member : json();
}

std::optional<ApprovalView> build_approval_view(std::string_view viewed_agent_id, AgentWorkerRegistry::Locked& workers,
                                                const std::filesystem::path& data_folder, std::string_view agent_id,
                                                const AgentWorkerRecord& record) {
  if (!record.requesting_agent_id) return std::nullopt;
  const std::string& requester = *record.requesting_agent_id;
  bool related = same_agent_id(requester, viewed_agent_id);
  if (!related) {
    const auto* requester_record = workers.find(requester);
    related = requester_record != nullptr && requester_record->requesting_agent_id &&
              same_agent_id(*requester_record->requesting_agent_id, viewed_agent_id);
  }
  if (!related || !record.pending_approval) return std::nullopt;
  auto agent = read_agent_settings(data_folder, agent_id);
  if (!agent) return std::nullopt;
  return ApprovalView{
      .agent_id = std::string(agent_id), .agent_name = stored_name(*agent), .approval = *record.pending_approval};
}

AgentResult<AgentDetail> read_agent_detail_record(PersonalAgentService& service,
                                                  const std::filesystem::path& data_folder, std::string_view agent_id) {
  auto agent = read_agent_settings(data_folder, agent_id);
  if (!agent) return std::unexpected(std::move(agent.error()));
  decorate_agent_status(*service.agent_workers, *agent);
  auto folder = agent_folder_path(data_folder, agent_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto rows = read_chat_transcript(*folder / chat_file_name);
  if (!rows) return std::unexpected(std::move(rows.error()));

  json messages(std::move(*rows));
  json approval;
  std::vector<ApprovalView> related;
  json presentation;
  {
    auto workers = service.agent_workers->lock();
    if (const auto* record = workers.find(agent_id)) {
      if (record->pending_approval) approval = *record->pending_approval;
      add_live_reply(messages, *record, *agent);
    }
    for (const auto& [id, record] : workers.records()) {
      if (auto view = build_approval_view(agent_id, workers, data_folder, id, record)) related.push_back(std::move(*view));
    }
    std::lock_guard presented(service.presentations->mutex);
    if (const auto entry = service.presentations->presented.find(presentation_key(agent_id));
        entry != service.presentations->presented.end()) {
      presentation = entry->second;
    }
  }
  return AgentDetail{.agent = std::move(*agent),
                     .messages = std::move(messages),
                     .approval = std::move(approval),
                     .related_approvals = std::move(related),
                     .presentation = std::move(presentation)};
}

AgentResult<json> read_agent_detail(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                    std::string_view agent_id) {
  auto detail = read_agent_detail_record(service, data_folder, agent_id);
  if (!detail) return std::unexpected(std::move(detail.error()));
  return record_json(*detail);
}

AgentResult<json> read_group_settings_entry(const std::filesystem::path& group_folder) {
  return read_bounded_json_file(group_folder / "settings.json");
}

}  // namespace brindlemoor::personal_agents
