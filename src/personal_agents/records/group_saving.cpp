#include "personal_agents/records/agent_groups.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "platform/private_folders.hpp"
#include "support/text/time_text.hpp"

#include <mutex>
#include <optional>
#include <system_error>

namespace brindlemoor::personal_agents {
using nlohmann::json;

AgentResult<json> save_agent_group(PersonalAgentService& service, const std::filesystem::path& data_folder,
                                   const json& request) {
  auto name = read_bounded_json_string(request, "name", group_name_byte_limit);
  if (!name) return std::unexpected(std::move(name.error()));
  const auto members_member = request.find("memberIds");
  if (members_member == request.end() || !members_member->is_array()) return agent_failure("Choose group members.");
  auto members = normalize_member_ids(*members_member);
  if (!members) return std::unexpected(std::move(members.error()));
  if (members->size() < group_member_minimum || members->size() > group_member_maximum) {
    return agent_failure("Choose between two and eight agents.");
  }
  auto saved_id = saved_record_id(request);
  if (!saved_id) return std::unexpected(std::move(saved_id.error()));
  const std::string& id = saved_id->id;
  if (service.group_workers->lock().find(id) != nullptr) {
    return agent_failure("Stop the group before changing its members.");
  }

  const std::lock_guard storage(*service.storage_lock);
  for (const auto& member : *members) {
    if (auto agent = read_agent_settings(data_folder, member); !agent) return std::unexpected(std::move(agent.error()));
  }
  auto folder = group_folder_path(data_folder, id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // A replaced group must exist; what it held is not kept.
  if (saved_id->named) {
    if (auto stored = read_group_settings(data_folder, id); !stored) return std::unexpected(std::move(stored.error()));
  }
  if (!platform::create_private_folders(*folder)) return agent_failure("The group could not be created.");
  json record = record_json(SavedGroup{.id = id,
                                       .name = std::move(*name),
                                       .member_ids = std::move(*members),
                                       .updated_at = support::now_rfc3339_offset(),
                                       .preview = ""});
  if (auto written = write_json_file_atomically(*folder / "settings.json", record); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return record;
}

}  // namespace brindlemoor::personal_agents
