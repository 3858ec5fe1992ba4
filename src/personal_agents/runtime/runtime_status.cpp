#include "personal_agents/runtime/runtime_status.hpp"

#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace brindlemoor::personal_agents {
namespace {

struct RuntimeSetupGuide {
  std::string_view runtime;
  std::string_view url;
};

// Where the user learns to install a runtime or switch on its agent protocol.
constexpr std::array setup_guides{
    RuntimeSetupGuide{hermes_runtime, "https://hermes-agent.nousresearch.com/docs/user-guide/features/acp"},
    RuntimeSetupGuide{goose_runtime, "https://block.github.io/goose/docs/getting-started/installation"},
};

constexpr std::string_view ready_detail =
    "Agent protocol available. Complete provider sign-in before sending a message.";

}  // namespace

nlohmann::json list_runtime_statuses() {
  std::vector<RuntimeStatus> statuses;
  for (const auto& guide : setup_guides) {
    const bool installed = locate_runtime_executable(guide.runtime).has_value();
    const auto problem = check_runtime_available(guide.runtime);
    statuses.push_back({.id = std::string(guide.runtime),
                        .installed = installed,
                        .ready = !problem,
                        .detail = problem ? *problem : std::string(ready_detail),
                        .setup_url = std::string(guide.url)});
  }
  return nlohmann::json(support::write_records(statuses));
}

}  // namespace brindlemoor::personal_agents
