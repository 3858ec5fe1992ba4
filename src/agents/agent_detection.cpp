#include "agents/agent_detection.hpp"

#include "agents/launch_programs.hpp"
#include "support/json_objects.hpp"
#include "support/json_text.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {

using nlohmann::ordered_json;

bool is_usable_path_text(std::string_view text) {
  return !text.empty() && text.size() <= 4096 && text.find_first_of(std::string_view("\0\n\r", 3)) == text.npos;
}

std::vector<DetectedAgent> detect_agent_clis() {
  std::vector<DetectedAgent> agents;
  agents.reserve(agent_adapter_manifest().size());
  for (const auto& row : agent_adapter_manifest()) {
    DetectedAgent agent;
    agent.name = std::string(row.display_name);
    agent.capabilities = row.capabilities;
    agent.kind = row.kind;
    agent.executable_path = find_program_on_path(row.program_name);
    agent.missing = !agent.executable_path;
    agents.push_back(std::move(agent));
  }
  return agents;
}

ordered_json write_catalogue_entry(const DetectedAgent& agent) {
  ordered_json out = support::json_object_with_room<ordered_json>(8);
  out["id"] = agent_kind_id(agent.kind);
  out["name"] = agent.name;
  out["executablePath"] = support::text_or_null<nlohmann::ordered_json>(agent.executable_path);
  out["availability"] = agent.missing ? "missing" : "available";
  out["capabilities"] = write_agent_capabilities(agent.capabilities);
  out["compatibility"] = support::text_or_null<nlohmann::ordered_json>(agent.compatibility);
  out["compatibilityDetail"] = support::text_or_null<nlohmann::ordered_json>(agent.compatibility_detail);
  out["version"] = support::text_or_null<nlohmann::ordered_json>(agent.version);
  return out;
}

}  // namespace brindlemoor::agents
