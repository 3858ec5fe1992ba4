#pragma once
// The YouTube tools that the local MCP server offers, their input schemas,
// and which permission pack offers which tool.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::connectors {

struct YoutubeToolDefinition {
  std::string_view name;
  std::string_view description;
  bool read_only = true;
  // Needs the pack "upload" or "manage"; or "manage" alone.
  bool needs_upload = false;
  bool needs_manage = false;
};

// The ten tools, in the order of `tools/list`.
std::span<const YoutubeToolDefinition> youtube_tool_definitions();

// Whether the pack offers the tool.
bool youtube_pack_offers(std::string_view pack, const YoutubeToolDefinition& tool);

// The tool of that name when the pack offers it.
std::optional<YoutubeToolDefinition> find_offered_youtube_tool(std::string_view pack, std::string_view name);

// The tool's input schema: `type`, `additionalProperties` false, `properties`, `required`.
nlohmann::json youtube_tool_input_schema(std::string_view name);

// The descriptors the pack offers, in table order.
nlohmann::json build_youtube_mcp_tool_schemas(std::string_view pack);

}  // namespace brindlemoor::connectors
