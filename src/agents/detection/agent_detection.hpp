#pragma once
// Which supported agent programs are installed and where: one entry per own
// row of the adapter manifest, found on this process's PATH through the
// discovery cache. Nothing is stored; every catalogue detects afresh.

#include "agents/manifest/agent_manifest.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

struct DetectedAgent {
  std::string name;
  std::optional<std::string> compatibility;         // never set by detection
  std::optional<std::string> compatibility_detail;  // never set by detection
  std::optional<std::string> executable_path;
  std::optional<std::string> version;  // never set by detection
  AgentCapabilities capabilities;
  bool missing = true;
  AgentKind kind = AgentKind::Codex;

  bool operator==(const DetectedAgent&) const = default;
};
const support::RecordReader<DetectedAgent>& record_reader(support::Tag<DetectedAgent>);

// 1 to 4096 bytes, without NUL, line feed or carriage return.
bool is_usable_path_text(std::string_view text);

// The 15 catalogue agents in catalogue order; one not found is missing. A
// folder's candidate is the bare program name, the same file a launch finds.
std::vector<DetectedAgent> detect_agent_clis();

// {"id","name","executablePath","availability","capabilities","compatibility","compatibilityDetail","version"}
nlohmann::ordered_json write_catalogue_entry(const DetectedAgent& agent);

}  // namespace brindlemoor::agents
