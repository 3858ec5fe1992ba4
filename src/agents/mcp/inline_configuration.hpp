#pragma once
// OpenCode and Kilo read their whole configuration as JSON text from one
// environment variable each: the MCP servers, the skill folders and whatever
// the user set there all travel in it.

#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_server_entry.hpp"

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {

inline constexpr std::string_view opencode_configuration_variable = "OPENCODE_CONFIG_CONTENT";
inline constexpr std::string_view kilo_configuration_variable = "KILO_CONFIG_CONTENT";

// The configuration as compact text in the variable, replacing an earlier
// value; fails as serialize_mcp_config_json does, leaving the environment as
// it was.
std::expected<void, McpConfigError> set_inline_configuration(EnvironmentMap& environment, std::string_view variable,
                                                             const nlohmann::json& configuration);

// Adds the folder to the configuration's skill paths once ("skills" starts as
// {"paths": [], "urls": []}, and a bare list of paths is kept as it is);
// false when the configuration or its "skills" has a shape that takes no path.
bool add_opencode_skills_path(nlohmann::json& configuration, const std::string& path);

}  // namespace brindlemoor::agents
