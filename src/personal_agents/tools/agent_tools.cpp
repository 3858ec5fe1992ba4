#include "personal_agents/tools/agent_tools.hpp"

#include "personal_agents/records/agent_profiles.hpp"

#include <array>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

using AgentTool = AgentResult<json> (*)(AgentToolCall&, const json& arguments);

struct AgentToolEntry {
  std::string_view name;
  // None until the tool is built: it answers as an unknown one.
  AgentTool run;
};

constexpr std::array agent_tools{
    AgentToolEntry{"read_memory", [](AgentToolCall& call, const json&) { return read_memory(call); }},
    AgentToolEntry{"remember", [](AgentToolCall& call, const json& arguments) { return remember(call, arguments); }},
    AgentToolEntry{"list_routines", [](AgentToolCall& call, const json&) { return list_routines(call); }},
    AgentToolEntry{"save_routine",
                   [](AgentToolCall& call, const json& arguments) { return save_routine(call, arguments); }},
    AgentToolEntry{"set_routine_enabled",
                   [](AgentToolCall& call, const json& arguments) { return set_routine_enabled(call, arguments); }},
    AgentToolEntry{"list_agents", [](AgentToolCall& call, const json&) { return list_collaborators(call); }},
    AgentToolEntry{"message_agent",
                   [](AgentToolCall& call, const json& arguments) { return message_agent(call, arguments); }},
    AgentToolEntry{"show_agent_browser", [](AgentToolCall& call, const json&) { return show_agent_browser(call); }},
    AgentToolEntry{"show_document",
                   [](AgentToolCall& call, const json& arguments) { return show_document(call, arguments); }},
    AgentToolEntry{"show_browser",
                   [](AgentToolCall& call, const json& arguments) { return show_browser(call, arguments); }},
};
static_assert(agent_tools.size() == 10);

}  // namespace

std::string own_agent_id(const AgentToolCall& call) { return profile_text(call.agent, &AgentProfile::id); }

AgentResult<json> dispatch_personal_agent_tool(AgentToolCall& call, const json& request) {
  if (!request.is_object()) return agent_failure(unknown_agent_tool);
  const auto name = request.find("name");
  if (name == request.end() || !name->is_string()) return agent_failure(unknown_agent_tool);
  const auto arguments_member = request.find("arguments");
  const json arguments = arguments_member == request.end() ? json() : *arguments_member;
  for (const auto& tool : agent_tools) {
    if (tool.name != name->get_ref<const std::string&>()) continue;
    if (tool.run == nullptr) break;
    return tool.run(call, arguments);
  }
  return agent_failure(unknown_agent_tool);
}

}  // namespace brindlemoor::personal_agents
