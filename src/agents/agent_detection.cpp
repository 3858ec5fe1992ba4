#include "agents/agent_detection.hpp"

#include "agents/launch_programs.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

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
  ordered_json out = ordered_json::object();
  out["id"] = agent_kind_id(agent.kind);
  out["name"] = agent.name;
  out["executablePath"] = optional_text(agent.executable_path);
  out["availability"] = agent.missing ? "missing" : "available";
  out["capabilities"] = write_agent_capabilities(agent.capabilities);
  out["compatibility"] = optional_text(agent.compatibility);
  out["compatibilityDetail"] = optional_text(agent.compatibility_detail);
  out["version"] = optional_text(agent.version);
  return out;
}

}  // namespace brindlemoor::agents
