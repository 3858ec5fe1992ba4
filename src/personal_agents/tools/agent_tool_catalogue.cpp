#include "personal_agents/tools/agent_tool_catalogue.hpp"

#include <initializer_list>
#include <string_view>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

json text_property() { return {{"type", "string"}}; }

json input_schema(json properties, std::initializer_list<std::string_view> required = {}) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (required.size() > 0) {
    schema["required"] = json::array();
    for (const auto name : required) schema["required"].push_back(name);
  }
  return schema;
}

json tool(std::string_view name, std::string_view description, json schema) {
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

json build_personal_agent_mcp_tool_schemas() {
  const json none = json::object();
  return json::array({
      tool("read_memory", "Read this agent's shared Brindlemoor memory. The same memory is used by Hermes and Goose.",
           input_schema(none)),
      tool("remember",
           "Append a useful preference, decision, or ongoing-work note to this agent's shared Brindlemoor memory. "
           "Prefer this over engine-specific memory tools so memory survives engine changes.",
           input_schema({{"note", text_property()}}, {"note"})),
      tool("list_routines",
           "List recurring work for this agent or the current group before creating or changing a routine.",
           input_schema(none)),
      tool("save_routine",
           "Create or edit recurring work ONLY when the user asks, such as 'do this daily'. Targets this "
           "conversation's agent or group, preserving memory. Check list_routines first to avoid duplicates. For "
           "daily work use HH:MM; weekly mon@HH:MM; interval is minutes (5 minimum). Use the user's timezone; if no "
           "time is given, choose 09:00 and clearly state it. Supply id only to edit an existing routine. Confirm "
           "the saved next run in chat.",
           input_schema({{"id", text_property()},
                         {"name", text_property()},
                         {"prompt", text_property()},
                         {"scheduleKind", {{"type", "string"}, {"enum", {"daily", "weekly", "interval"}}}},
                         {"scheduleValue", text_property()},
                         {"timezone", text_property()}},
                        {"name", "prompt", "scheduleKind", "scheduleValue"})),
      tool("set_routine_enabled", "Pause or resume one of this conversation's routines when the user asks.",
           input_schema({{"id", text_property()}, {"enabled", {{"type", "boolean"}}}}, {"id", "enabled"})),
      tool("list_agents", "List other Brindlemoor agents available for collaboration in this conversation.",
           input_schema(none)),
      tool("message_agent",
           "Ask another agent for help and wait for its reply. The exchange is visible in chat. Do not send to an "
           "already working agent; use your next user turn to coordinate instead.",
           input_schema({{"agentId", text_property()}, {"message", text_property()}}, {"agentId", "message"})),
      tool("show_agent_browser",
           "Show a live view of your automated browser beside chat. Call this before using brindlemoor_browser "
           "tools so the user can watch your work.",
           input_schema(none)),
      tool("show_document", "Show a file from your files folder beside the user's chat. Use a relative path.",
           input_schema({{"path", text_property()}}, {"path"})),
      tool("show_browser",
           "Open an HTTP(S) page in the browser beside the user's chat. Use brindlemoor_browser tools for automated "
           "testing.",
           input_schema({{"url", text_property()}}, {"url"})),
  });
}

}  // namespace brindlemoor::personal_agents
