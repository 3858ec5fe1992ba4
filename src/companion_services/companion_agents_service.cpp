#include "companion_services/companion_agents_service.hpp"

#include "companion/companion_agent_views.hpp"
#include "personal_agents/agent_groups.hpp"
#include "personal_agents/agent_ids.hpp"
#include "personal_agents/agent_operations.hpp"
#include "personal_agents/agent_views.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::companion_services {
namespace {

using companion::CompanionCardKind;
using companion::CompanionServiceResult;
using nlohmann::json;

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

std::string text_of(const json& object, std::string_view name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

json member_of(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(name);
  return member != object.end() ? *member : json();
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
    auto agents = personal_agents::list_personal_agents(*service_.agent_workers, data_folder_);
    if (!agents) return std::unexpected(std::move(agents.error()));
    std::vector<json> cards;
    const std::size_t count = std::min(agents->size(), listed_agents);
    for (std::size_t i = 0; i < count; ++i)
      cards.push_back(companion::companion_agent_card((*agents)[i], CompanionCardKind::agent, false));
    if (auto added = add_group_cards(*agents, cards); !added) return std::unexpected(std::move(added.error()));
    if (cards.size() >= 2) companion::sort_companion_cards(cards);
    return json{{"agents", std::move(cards)}};
  }

  CompanionServiceResult run(const Target& target, const std::string& id, const json& body) {
    if (target.action == "send") return send(target.kind, id, body);
    auto conversation = read_conversation(target.kind, id);
    if (!conversation) return std::unexpected(std::move(conversation.error()));
    if (target.action == "stop") return forward({{"operation", is_group(target) ? "stop-group" : "stop"}, {"id", id}});
    std::vector<json> agents;
    if (is_group(target)) {
      auto listed = personal_agents::list_personal_agents(*service_.agent_workers, data_folder_);
      if (!listed) return std::unexpected(std::move(listed.error()));
      agents = std::move(*listed);
    }
    auto approvals = approval_views(target.kind, id, *conversation);
    if (target.action == "approve") return approve(approvals, body);
    return detail(target.kind, *conversation, agents, std::move(approvals));
  }

 private:
  static bool is_group(const Target& target) { return target.kind == CompanionCardKind::group; }

  // The groups' cards after the agents', their members among all stored
  // agents. The group workers' lock is held from the reading of the groups
  // until their cards are built, so that "working" matches what was read.
  personal_agents::AgentResult<void> add_group_cards(const std::vector<json>& agents, std::vector<json>& cards) {
    auto working = service_.group_workers->lock();
    auto groups = personal_agents::list_agent_groups(data_folder_);
    if (!groups) return std::unexpected(std::move(groups.error()));
    const std::size_t count = std::min(groups->size(), listed_groups);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& group = (*groups)[i];
      const auto group_id = personal_agents::normalize_agent_id(text_of(group, "id"));
      if (!group_id) continue;
      cards.push_back(companion::companion_agent_card(group, CompanionCardKind::group,
                                                      working.find(*group_id) != nullptr,
                                                      companion::companion_card_members_of(group, agents)));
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

  personal_agents::AgentResult<json> read_conversation(CompanionCardKind kind, const std::string& id) {
    if (kind == CompanionCardKind::agent) return personal_agents::read_agent_detail(service_, data_folder_, id);
    return personal_agents::read_group_detail(service_, state_, id);
  }

  // The agent's own pending request first, then at most 31 related ones.
  static std::vector<json> approval_views(CompanionCardKind kind, const std::string& id, const json& conversation) {
    std::vector<json> views;
    const auto own = member_of(conversation, "approval");
    if (own.is_object())
      views.push_back(companion::companion_approval_view(id, text_of(member_of(conversation, "agent"), "name"), own));
    const auto related = member_of(conversation, kind == CompanionCardKind::agent ? "relatedApprovals" : "approvals");
    if (related.is_array()) {
      const std::size_t count = std::min(related.size(), related_approvals);
      for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = related[i];
        views.push_back(companion::companion_approval_view(text_of(entry, "agentId"), text_of(entry, "agentName"),
                                                           member_of(entry, "approval")));
      }
    }
    return views;
  }

  CompanionServiceResult approve(const std::vector<json>& approvals, const json& body) {
    auto agent_id = personal_agents::normalize_agent_id(text_of(body, "agentId"));
    if (!agent_id) return std::unexpected(std::move(agent_id.error()));
    auto request_id = personal_agents::read_bounded_json_string(body, "requestId", answer_id_byte_limit);
    if (!request_id) return std::unexpected(std::move(request_id.error()));
    auto option_id = personal_agents::read_bounded_json_string(body, "optionId", answer_id_byte_limit);
    if (!option_id) return std::unexpected(std::move(option_id.error()));
    const auto answerable = std::ranges::any_of(approvals, [&](const json& view) {
      return view["canRespond"] == true && view["agentId"] == *agent_id && view["id"] == *request_id &&
             std::ranges::any_of(view["options"], [&](const json& option) { return option["optionId"] == *option_id; });
    });
    if (!answerable) return agents_failure(approval_gone);
    return forward({{"operation", "approve"}, {"id", *agent_id}, {"requestId", *request_id}, {"optionId", *option_id}});
  }

  static CompanionServiceResult detail(CompanionCardKind kind, const json& conversation,
                                       const std::vector<json>& agents, std::vector<json> approvals) {
    const bool group = kind == CompanionCardKind::group;
    const auto source = member_of(conversation, group ? "group" : "agent");
    auto card =
        companion::companion_agent_card(source, kind, member_of(conversation, "working") == true,
                                        group ? companion::companion_card_members_of(source, agents) : json::array());
    if (!approvals.empty()) card["status"] = "waiting";
    auto history = companion::companion_conversation(member_of(conversation, "messages"));
    return json{{"agent", std::move(card)},
                {"approvals", std::move(approvals)},
                {"historyTruncated", history.truncated},
                {"messages", std::move(history.messages)}};
  }

  personal_agents::PersonalAgentService& service_;
  const core::ApplicationState& state_;
  std::filesystem::path data_folder_;
};

}  // namespace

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
