#include "personal_agents/tools/agent_tools.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/turns/agent_turns.hpp"
#include "personal_agents/records/agent_views.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/records/settings_files.hpp"

#include <algorithm>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

json member_or_null(const json& record, std::string_view key) {
  if (!record.is_object()) return json();
  const auto member = record.find(key);
  return member == record.end() ? json() : *member;
}

std::string text_of(const json& record, std::string_view key) {
  const json member = member_or_null(record, key);
  return member.is_string() ? member.get<std::string>() : std::string();
}

// Whether the record's `id` is among the group's members; a group without
// a member list holds nobody.
bool in_group(const json& group, const json& agent) {
  const json members = member_or_null(group, "memberIds");
  if (!members.is_array()) return false;
  const json id = member_or_null(agent, "id");
  return std::find(members.begin(), members.end(), id) != members.end();
}

json exchange_row(std::string_view text, const json& author, const json& peer) {
  auto row = new_chat_row("exchange", text, &author);
  row.peer_id = text_of(peer, "id");
  row.peer_name = text_of(peer, "name");
  return record_json(row);
}

// Asks the other agent's turn to end; a missing turn has ended already.
void stop_other_turn(PersonalAgentService& service, std::string_view agent_id) {
  auto workers = service.agent_workers->lock();
  if (auto* record = workers.find(agent_id)) record->cancel->store(true);
}

}  // namespace

AgentResult<json> list_collaborators(const AgentToolCall& call) {
  std::optional<json> group;
  if (call.group_id) {
    auto read = read_group_settings(call.data_folder, *call.group_id);
    if (!read) return std::unexpected(std::move(read.error()));
    group = std::move(*read);
  }
  auto agents = list_personal_agents(*call.service.agent_workers, call.data_folder);
  if (!agents) return std::unexpected(std::move(agents.error()));
  const std::string own_id = own_agent_id(call);
  json entries = json::array();
  for (const auto& agent : *agents) {
    if (text_of(agent, "id") == own_id && member_or_null(agent, "id").is_string()) continue;
    if (group && !in_group(*group, agent)) continue;
    entries.push_back({{"id", member_or_null(agent, "id")},
                       {"name", member_or_null(agent, "name")},
                       {"title", member_or_null(agent, "title")},
                       {"status", member_or_null(agent, "status")}});
  }
  return entries;
}

AgentResult<json> message_agent(AgentToolCall& call, const json& arguments) {
  if (call.collaboration_depth >= collaboration_depth_limit || call.collaboration_count >= collaboration_call_limit) {
    return agent_failure(collaboration_limit_reached);
  }
  auto agent_id = read_bounded_json_string(arguments, "agentId", 36);
  if (!agent_id) return std::unexpected(std::move(agent_id.error()));
  const std::string own_id = own_agent_id(call);
  if (same_agent_id(*agent_id, own_id)) return agent_failure("Choose another agent.");
  auto other = read_agent_settings(call.data_folder, *agent_id);
  if (!other) return std::unexpected(std::move(other.error()));
  if (call.group_id) {
    auto group = read_group_settings(call.data_folder, *call.group_id);
    if (!group) return std::unexpected(std::move(group.error()));
    if (!in_group(*group, *other)) return agent_failure("Choose an agent in this group.");
  }
  auto message = read_bounded_json_string(arguments, "message", turn_message_byte_limit);
  if (!message) return std::unexpected(std::move(message.error()));

  ++call.collaboration_count;
  if (call.state == nullptr) return agent_failure("The agent is unavailable.");
  // The limit counts from the call, before the other turn starts: a turn that
  // reaches its runtime before this thread reads the clock must not move it.
  const auto deadline = call.service.clock() + collaboration_wait_limit;
  auto started = start_agent_turn(call.service, *call.state, *agent_id, *message, call.group_id,
                                  call.collaboration_depth + 1, &call.agent);
  if (!started) return std::unexpected(std::move(started.error()));
  const auto completion = std::move(*started);
  if (auto recorded = record_chat_row(call.service, call.data_folder, own_id, std::nullopt,
                                      exchange_row(*message, call.agent, *other));
      !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }

  // The caller's stop wakes the wait at once; only the time limit is looked at again.
  const auto stopped = call.cancel ? call.cancel->raised() : std::stop_token();
  while (!(call.cancel && call.cancel->load()) && call.service.clock() < deadline) {
    if (!completion->wait_until(turn_wait_end(call.service, deadline), stopped)) continue;
    auto outcome = completion->wait();
    if (!outcome) return agent_failure("The other agent's connection ended.");
    if (!*outcome) return std::unexpected(std::move(outcome->error()));
    if (auto recorded = record_chat_row(call.service, call.data_folder, own_id, std::nullopt,
                                        exchange_row(**outcome, *other, call.agent));
        !recorded) {
      return std::unexpected(std::move(recorded.error()));
    }
    return record_json(CollaboratorReply{.agent = member_or_null(*other, "name"), .reply = std::move(**outcome)});
  }
  stop_other_turn(call.service, *agent_id);
  return agent_failure(collaboration_stopped);
}

}  // namespace brindlemoor::personal_agents
