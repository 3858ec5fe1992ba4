// What an agent shows beside its chat: a file of its files folder, a web
// page, or its own automated browser. Each call replaces the agent's last
// presentation with a new revision, so the front end reloads even the same
// target.

#include "personal_agents/records/agent_files.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/agent_views.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/tools/agent_tools.hpp"
#include "platform/desktop/web_url.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

#include <mutex>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::size_t presented_path_byte_limit = 2'000;
constexpr std::size_t presented_url_byte_limit = 2'048;

AgentResult<json> present(const AgentToolCall& call, std::string_view kind, std::string target) {
  json presentation = record_json(Presentation{.kind = std::string(kind),
                                               .target = std::move(target),
                                               .revision = support::new_uuid_text(),
                                               .created_at = support::now_rfc3339_offset()});
  std::lock_guard presented(call.service.presentations->mutex);
  call.service.presentations->presented[presentation_key(own_agent_id(call))] = std::move(presentation);
  return record_json(ShownAnswer{.shown = true});
}

}  // namespace

AgentResult<json> show_document(const AgentToolCall& call, const json& arguments) {
  auto path = read_bounded_json_string(arguments, "path", presented_path_byte_limit);
  if (!path) return std::unexpected(std::move(path.error()));
  auto folder = agent_folder_path(call.data_folder, own_agent_id(call));
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto file = resolve_agent_file(agent_files_folder(*folder), *path); !file) {
    return std::unexpected(std::move(file.error()));
  }
  return present(call, "file", std::move(*path));
}

AgentResult<json> show_browser(const AgentToolCall& call, const json& arguments) {
  auto url = read_bounded_json_string(arguments, "url", presented_url_byte_limit);
  if (!url) return std::unexpected(std::move(url.error()));
  const auto parsed = platform::parse_web_url(*url);
  if (!parsed) return agent_failure("Enter an HTTP or HTTPS URL.");
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->username.empty() ||
      !parsed->password.empty()) {
    return agent_failure("Enter an HTTP or HTTPS URL without credentials.");
  }
  return present(call, "browser", std::move(*url));
}

AgentResult<json> show_agent_browser(const AgentToolCall& call) { return present(call, "live-browser", ""); }

}  // namespace brindlemoor::personal_agents
