#include "companion_services/companion_agents_service.hpp"

#include "companion_services/companion_agent_views.hpp"
#include "personal_agents/agent_operations.hpp"
#include "personal_agents/records/agent_groups.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/records/agent_views.hpp"
#include "support/json/stored_records.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::companion_services {
namespace {

using companion::CompanionServiceResult;
using nlohmann::json;
using personal_agents::AgentProfile;
using support::read_stored;

constexpr std::size_t listed_agents = 750;
constexpr std::size_t listed_groups = 250;
constexpr std::size_t related_approvals = 31;
constexpr std::size_t phone_message_chars = 8'000;
constexpr std::size_t message_byte_limit = 32'000;
constexpr std::size_t answer_id_byte_limit = 256;

constexpr std::string_view unsupported_action = "Unsupported mobile agent action.";
constexpr std::string_view approval_gone =
    "This approval is no longer available in this conversation. Refresh and try again.";

std::unexpected<std::string> agents_failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::vector<AgentProfile> profiles_of(const std::vector<json>& records) {
  std::vector<AgentProfile> profiles;
  profiles.reserve(records.size());
  for (const auto& record : records) profiles.push_back(read_stored<AgentProfile>(record));
  return profiles;
}

struct Target {
  CompanionCardKind kind;
  std::string action;
};

std::optional<Target> parse_operation(std::string_view operation) {
  const auto dash = operation.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto kind = operation.substr(0, dash);
  const auto action = operation.substr(dash + 1);
  if (kind != "agent" && kind != "group") return std::nullopt;
  if (action != "send" && action != "stop" && action != "approve" && action != "detail") return std::nullopt;
  return Target{kind == "agent" ? CompanionCardKind::agent : CompanionCardKind::group, std::string(action)};
}

class AgentsService {
 public:
  AgentsService(personal_agents::PersonalAgentService& service, const core::ApplicationState& state)
      : service_(service), state_(state), data_folder_(state.data_dir ? *state.data_dir : std::filesystem::path()) {}

  CompanionServiceResult list() {
    auto agents = listed_profiles();
    if (!agents) return std::unexpected(std::move(agents.error()));
    CompanionAgentCards list;
    const std::size_t count = std::min(agents->size(), listed_agents);
    for (std::size_t i = 0; i < count; ++i)
      list.agents.push_back(companion_agent_card((*agents)[i], CompanionCardKind::agent, false));
    if (auto added = add_group_cards(*agents, list.agents); !added) return std::unexpected(std::move(added.error()));
    if (list.agents.size() >= 2) sort_companion_cards(list.agents);
    return support::write_record<json>(list);
  }

  CompanionServiceResult run(const Target& target, const std::string& id, const json& body) {
    if (target.action == "send") return send(target.kind, id, body);
    auto conversation = read_conversation(target.kind, id);
    if (!conversation) return std::unexpected(std::move(conversation.error()));
    if (target.action == "stop") return forward({{"operation", is_group(target) ? "stop-group" : "stop"}, {"id", id}});
    std::vector<AgentProfile> agents;
    if (is_group(target)) {
      auto listed = listed_profiles();
      if (!listed) return std::unexpected(std::move(listed.error()));
      agents = std::move(*listed);
    }
    auto approvals = approval_views(id, *conversation);
    if (target.action == "approve") return approve(approvals, body);
    return detail(target.kind, *conversation, agents, std::move(approvals));
  }

 private:
  // What the phone reads of an agent's or a group's conversation.
  struct Conversation {
    AgentProfile source;
    bool working = false;
    json messages;
    // The agent's own pending request, then the related ones.
    json own_approval;
    std::vector<personal_agents::ApprovalView> related;
  };

  static bool is_group(const Target& target) { return target.kind == CompanionCardKind::group; }

  personal_agents::AgentResult<std::vector<AgentProfile>> listed_profiles() {
    auto agents = personal_agents::list_personal_agents(*service_.agent_workers, data_folder_);
    if (!agents) return std::unexpected(std::move(agents.error()));
    return profiles_of(*agents);
  }

  // The groups' cards after the agents', their members among all stored
  // agents. The group workers' lock is held from the reading of the groups
  // until their cards are built, so that "working" matches what was read.
  personal_agents::AgentResult<void> add_group_cards(const std::vector<AgentProfile>& agents,
                                                     std::vector<CompanionAgentCard>& cards) {
    auto working = service_.group_workers->lock();
    auto groups = personal_agents::list_agent_groups(data_folder_);
    if (!groups) return std::unexpected(std::move(groups.error()));
    const std::size_t count = std::min(groups->size(), listed_groups);
    for (std::size_t i = 0; i < count; ++i) {
      const auto group = read_stored<AgentProfile>((*groups)[i]);
      const auto group_id = personal_agents::normalize_agent_id(group.id.value_or(""));
      if (!group_id) continue;
      cards.push_back(companion_agent_card(group, CompanionCardKind::group, working.find(*group_id) != nullptr,
                                           companion_card_members_of(group, agents)));
    }
    return {};
  }

  CompanionServiceResult forward(const json& request) {
    auto done = personal_agents::handle_personal_agent_operation(service_, state_, request);
    if (!done) return std::unexpected(std::move(done.error()));
    return json{{"accepted", true}};
  }

  CompanionServiceResult send(CompanionCardKind kind, const std::string& id, const json& body) {
    auto message = personal_agents::read_bounded_json_string(body, "message", message_byte_limit);
    if (!message) return std::unexpected(std::move(message.error()));
    if (support::count_chars(*message) > phone_message_chars)
      return agents_failure("Use a message of up to 8,000 characters.");
    return forward({{"operation", kind == CompanionCardKind::group ? "send-group" : "send"},
                    {"id", id},
                    {"message", std::move(*message)}});
  }

  personal_agents::AgentResult<Conversation> read_conversation(CompanionCardKind kind, const std::string& id) {
    if (kind == CompanionCardKind::agent) {
      auto detail = personal_agents::read_agent_detail_record(service_, data_folder_, id);
      if (!detail) return std::unexpected(std::move(detail.error()));
      return Conversation{.source = read_stored<AgentProfile>(detail->agent),
                          .working = false,
                          .messages = std::move(detail->messages),
                          .own_approval = std::move(detail->approval),
                          .related = std::move(detail->related_approvals)};
    }
    auto detail = personal_agents::read_group_detail_record(service_, state_, id);
    if (!detail) return std::unexpected(std::move(detail.error()));
    return Conversation{.source = read_stored<AgentProfile>(detail->group),
                        .working = detail->working,
                        .messages = std::move(detail->messages),
                        .own_approval = nullptr,
                        .related = std::move(detail->approvals)};
  }

  // The agent's own pending request first, then at most 31 related ones.
  static std::vector<CompanionApproval> approval_views(const std::string& id, const Conversation& conversation) {
    using personal_agents::ApprovalRequest;
    std::vector<CompanionApproval> views;
    if (conversation.own_approval.is_object()) {
      views.push_back(companion_approval_view(id, conversation.source.name.value_or(""),
                                              read_stored<ApprovalRequest>(conversation.own_approval)));
    }
    const std::size_t count = std::min(conversation.related.size(), related_approvals);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& entry = conversation.related[i];
      views.push_back(companion_approval_view(entry.agent_id,
                                              read_stored<std::optional<std::string>>(entry.agent_name).value_or(""),
                                              read_stored<ApprovalRequest>(entry.approval)));
    }
    return views;
  }

  CompanionServiceResult approve(const std::vector<CompanionApproval>& approvals, const json& body) {
    auto agent_id = personal_agents::normalize_agent_id(read_stored<ApprovalAnswer>(body).agent_id.value_or(""));
    if (!agent_id) return std::unexpected(std::move(agent_id.error()));
    auto request_id = personal_agents::read_bounded_json_string(body, "requestId", answer_id_byte_limit);
    if (!request_id) return std::unexpected(std::move(request_id.error()));
    auto option_id = personal_agents::read_bounded_json_string(body, "optionId", answer_id_byte_limit);
    if (!option_id) return std::unexpected(std::move(option_id.error()));
    const auto answerable = std::ranges::any_of(approvals, [&](const CompanionApproval& view) {
      return view.can_respond && view.agent_id == *agent_id && view.id == *request_id &&
             std::ranges::any_of(view.options,
                                 [&](const CompanionApprovalOption& option) { return option.option_id == *option_id; });
    });
    if (!answerable) return agents_failure(approval_gone);
    return forward({{"operation", "approve"}, {"id", *agent_id}, {"requestId", *request_id}, {"optionId", *option_id}});
  }

  static CompanionServiceResult detail(CompanionCardKind kind, const Conversation& conversation,
                                       const std::vector<AgentProfile>& agents,
                                       std::vector<CompanionApproval> approvals) {
    const bool group = kind == CompanionCardKind::group;
    auto card = companion_agent_card(
        conversation.source, kind, conversation.working,
        group ? companion_card_members_of(conversation.source, agents) : std::vector<CompanionCardMember>{});
    if (!approvals.empty()) card.status = "waiting";
    auto history =
        companion_conversation(read_stored<std::vector<personal_agents::TranscriptRow>>(conversation.messages));
    return support::write_record<json>(CompanionAgentConversation{.agent = std::move(card),
                                                                  .approvals = std::move(approvals),
                                                                  .history_truncated = history.truncated,
                                                                  .messages = std::move(history.messages)});
  }

  personal_agents::PersonalAgentService& service_;
  const core::ApplicationState& state_;
  std::filesystem::path data_folder_;
};

}  // namespace

const support::RecordReader<ApprovalAnswer>& record_reader(support::Tag<ApprovalAnswer>) {
  static const support::RecordReader<ApprovalAnswer> reader(
      "ApprovalAnswer", support::UnknownKeys::ignore, {support::stored_field("agentId", &ApprovalAnswer::agent_id)});
  return reader;
}

CompanionServiceResult companion_agents_service(personal_agents::PersonalAgentService& service,
                                                const core::ApplicationState& state, std::string_view operation,
                                                std::string_view id, const json& body) {
  AgentsService agents(service, state);
  if (operation == "list") return agents.list();
  auto normalized = personal_agents::normalize_agent_id(id);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  const auto target = parse_operation(operation);
  if (!target) return agents_failure(unsupported_action);
  return agents.run(*target, *normalized, body);
}

}  // namespace brindlemoor::companion_services
