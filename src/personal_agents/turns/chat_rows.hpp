#pragma once
// The conversation of an agent or a group: `chat.jsonl` in its folder, one
// compact JSON row per line, only ever appended. Recording a row also moves
// the record's `updatedAt` and `preview` and tells the front end.

#include "ipc/app_handle.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/records/agent_records.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::string_view personal_agent_message_event = "personal-agent-message";
inline constexpr std::string_view chat_file_name = "chat.jsonl";
inline constexpr std::size_t chat_preview_chars = 160;

// {id: new UUID, role, text, createdAt: now, authorId, authorName}: the
// author's `id` and `name` texts (empty when missing or not text), or null
// on both without an author.
ChatRow new_chat_row(std::string_view role, std::string_view text, const nlohmann::json* author = nullptr);

// The same row as the JSON the transcript holds.
nlohmann::json make_chat_row(std::string_view role, std::string_view text, const nlohmann::json* author = nullptr);

// Appends the row and a line feed to the transcript, creating it, and flushes
// it to the disk.
AgentResult<void> append_chat_row(const std::filesystem::path& transcript, const nlohmann::json& row);

// Appends the row to the agent's transcript and, with a group, to the
// group's, under the storage lock, updating each record's `updatedAt` and
// `preview`. Nothing is rolled back: a failure after the agent's append
// leaves the row there. The observer hears of the row only when every step
// succeeded.
AgentResult<void> record_chat_row(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                  std::string_view agent_id, const std::optional<std::string>& group_id,
                                  const nlohmann::json& row);

// Hands the row to the service's observer, if it has one and is not
// shutting down. A call begun before the shutdown ends before the shutdown
// does, as it runs on one of the threads the shutdown joins.
void tell_message_observer(PersonalAgentService& service, std::string_view agent_id,
                           const std::optional<std::string>& group_id, const nlohmann::json& row);

// Sends "personal-agent-message" {agentId, groupId, entry} to every window.
void emit_personal_agent_message(ipc::AppHandle& app, std::string_view agent_id,
                                 const std::optional<std::string>& group_id, const nlohmann::json& row);

// Makes `emit_personal_agent_message` through `app` the service's observer;
// `app` must outlive the service.
void observe_personal_agent_messages(PersonalAgentService& service, ipc::AppHandle& app);

}  // namespace brindlemoor::personal_agents
