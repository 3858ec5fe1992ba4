#include "personal_agents/runtime/runtime_updates.hpp"

#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/runtime/acp_session.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "support/text/time_text.hpp"

#include <utility>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

std::string update_text(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const json& update_member_or_empty(const json& value, std::string_view key) {
  static const json empty = json::object();
  if (!value.is_object()) return empty;
  const auto found = value.find(key);
  return found != value.end() ? *found : empty;
}

void set_progress(RuntimeTurnState& turn, std::string_view label) {
  auto workers = turn.service.agent_workers->lock();
  if (auto* record = workers.find(turn.agent_id)) {
    record->progress = record_json(TurnProgress{.label = std::string(label), .updated_at = support::now_rfc3339_offset()});
  }
}

AgentResult<void> answer_runtime(jsonrpc::Responder& responder, json result) {
  if (!responder.result(std::move(result))) return agent_failure(runtime_connection_closed);
  return {};
}

AgentResult<void> take_message_chunk(RuntimeTurnState& turn, const json& update) {
  set_progress(turn, "Writing response");
  const auto& content = update_member_or_empty(update, "content");
  const auto text = content.is_object() ? content.find("text") : content.end();
  if (!content.is_object() || text == content.end() || !text->is_string()) return {};
  const auto& chunk = text->get_ref<const std::string&>();
  if (turn.reply_text.size() + chunk.size() > reply_byte_limit) return agent_failure(reply_too_large);
  turn.reply_text += chunk;
  auto workers = turn.service.agent_workers->lock();
  if (auto* record = workers.find(turn.agent_id)) record->reply_text = turn.reply_text;
  return {};
}

AgentResult<void> take_tool_call(RuntimeTurnState& turn, const json& update) {
  const auto call_id = update_text(update, "toolCallId");
  std::optional<json> previous;
  if (auto found = turn.tool_calls.find(call_id); found != turn.tool_calls.end()) previous = found->second;
  auto activity = build_tool_activity(previous, update, turn.settings, turn.turn_id);
  if (!activity) return {};
  if (auto recorded = record_chat_row(turn.service, turn.data_folder, turn.agent_id, turn.group_id, *activity);
      !recorded) {
    return recorded;
  }
  turn.tool_calls[call_id] = std::move(*activity);
  const auto* open = find_open_tool_activity(turn.tool_calls);
  const auto label = open != nullptr ? update_text(*open, "text") : std::string();
  set_progress(turn, label.empty() ? "Preparing response" : label);
  return {};
}

AgentResult<void> take_update(RuntimeTurnState& turn, const json& params) {
  const auto& update = update_member_or_empty(params, "update");
  const auto kind = update_text(update, "sessionUpdate");
  if (kind == "agent_thought_chunk") set_progress(turn, "Thinking");
  if (kind == "agent_message_chunk") return take_message_chunk(turn, update);
  if (kind == "tool_call" || kind == "tool_call_update") return take_tool_call(turn, update);
  return {};
}

// The request's id as the user's answer must repeat it.
std::string approval_id_text(const json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

AgentResult<void> take_permission_request(RuntimeTurnState& turn, const json& params, jsonrpc::Responder& responder) {
  const auto options = params.is_object() ? params.find("options") : params.end();
  if (!params.is_object() || options == params.end() || !options->is_array()) {
    return agent_failure("The runtime sent an invalid approval request.");
  }
  const auto id_text = approval_id_text(responder.id());
  {
    auto workers = turn.service.agent_workers->lock();
    if (auto* record = workers.find(turn.agent_id)) {
      record->pending_approval = json{{"id", id_text},
                                      {"title", update_text(update_member_or_empty(params, "toolCall"), "title")},
                                      {"options", *options}};
    }
  }
  json outcome = {{"outcome", "cancelled"}};
  const auto until = turn.service.clock() + approval_wait_limit;
  {
    // The answer and the stop are both given through the registry, whose
    // views wake this wait as they end.
    auto workers = turn.service.agent_workers->lock();
    while (!turn.cancel->load()) {
      auto* record = workers.find(turn.agent_id);
      const auto answer = record != nullptr ? std::exchange(record->approval_answer, std::nullopt) : std::nullopt;
      if (answer && answer->first == id_text) {
        outcome = json{{"outcome", "selected"}, {"optionId", answer->second}};
        break;
      }
      const auto now = turn.service.clock();
      if (now >= until) break;
      workers.wait_for(until - now);
    }
    if (auto* record = workers.find(turn.agent_id)) record->pending_approval.reset();
  }
  return answer_runtime(responder, {{"outcome", std::move(outcome)}});
}

}  // namespace

AgentResult<void> handle_runtime_notification(RuntimeTurnState& turn, std::string_view method, const json& params) {
  if (method == "session/update") return take_update(turn, params);
  return {};
}

AgentResult<void> handle_runtime_request(RuntimeTurnState& turn, std::string_view method, const json& params,
                                         jsonrpc::Responder responder) {
  if (method == "session/request_permission") return take_permission_request(turn, params, responder);
  if (!responder.error({jsonrpc::method_not_found, std::string(host_capability_refusal), nullptr})) {
    return agent_failure(runtime_connection_closed);
  }
  return {};
}

}  // namespace brindlemoor::personal_agents
