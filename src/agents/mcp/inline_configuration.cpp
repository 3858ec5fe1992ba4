#include "agents/mcp/inline_configuration.hpp"

#include "agents/mcp/mcp_config_json.hpp"

#include <algorithm>
#include <utility>

namespace brindlemoor::agents {

using nlohmann::json;

std::expected<void, McpConfigError> set_inline_configuration(EnvironmentMap& environment, std::string_view variable,
                                                             const json& configuration) {
  auto text = serialize_mcp_config_json(configuration);
  if (!text) return std::unexpected(text.error());
  environment.insert_or_assign(std::string(variable), std::move(*text));
  return {};
}

bool add_opencode_skills_path(json& configuration, const std::string& path) {
  if (!configuration.is_object()) return false;
  if (!configuration.contains("skills")) {
    configuration["skills"] = {{"paths", json::array()}, {"urls", json::array()}};
  }
  json* paths = &configuration["skills"];
  if (paths->is_object()) {
    if (!paths->contains("paths")) (*paths)["paths"] = json::array();
    paths = &(*paths)["paths"];
  }
  if (!paths->is_array()) return false;
  if (std::ranges::find(*paths, json(path)) == paths->end()) paths->push_back(path);
  return true;
}

}  // namespace brindlemoor::agents
