#include "agents/detection/agent_detection.hpp"

#include "agents/launch/launch_programs.hpp"
#include "support/json/json_objects.hpp"
#include "support/json/json_text.hpp"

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

const support::RecordReader<DetectedAgent>& record_reader(support::Tag<DetectedAgent>) {
  using R = DetectedAgent;
  using support::field;
  static const support::RecordReader<R> reader(
      "DetectedAgent", support::UnknownKeys::refuse,
      {field("id", &R::kind), field("name", &R::name), field("executablePath", &R::executable_path),
       support::worded_flag_field<AvailabilityWords>("availability", &R::missing),
       field("capabilities", &R::capabilities), field("compatibility", &R::compatibility),
       field("compatibilityDetail", &R::compatibility_detail), field("version", &R::version)});
  return reader;
}

ordered_json write_catalogue_entry(const DetectedAgent& agent) { return support::write_record<ordered_json>(agent); }

}  // namespace brindlemoor::agents
