#include "personal_agents/records/agent_saving.hpp"

#include "personal_agents/records/agent_capabilities.hpp"
#include "personal_agents/records/agent_draft.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "platform/file_bytes.hpp"
#include "platform/private_folders.hpp"
#include "support/text/time_text.hpp"

#include <mutex>
#include <optional>
#include <system_error>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

const json& draft_of(const json& request) {
  static const json empty = json::object();
  if (!request.is_object()) return empty;
  const auto draft = request.find("draft");
  return draft != request.end() && draft->is_object() ? *draft : empty;
}

// What the checked draft sets, with the skills and plug-ins the capability
// checks let through.
AgentSettingsChange settings_change(AgentDraft draft, std::vector<std::string> skill_ids,
                                    std::vector<std::string> plugin_ids, const std::filesystem::path& folder,
                                    const std::string& now) {
  return {.title = std::move(draft.title),
          .description = std::move(draft.description),
          .model = std::move(draft.model),
          .runtime = std::move(draft.runtime),
          .face = std::move(draft.face),
          .timezone = draft.timezone.value_or("UTC"),
          .reasoning_effort = draft.reasoning_effort.value_or(""),
          .skill_ids = std::move(skill_ids),
          .plugin_ids = std::move(plugin_ids),
          .name = std::move(draft.name),
          .updated_at = now,
          .status = "idle",
          .folder = folder.string()};
}

AgentResult<void> create_agent_folders(const std::filesystem::path& folder) {
  // An agent's memory and runtime state are its user's alone.
  for (const char* inner : {"files", "runtime"}) {
    if (!platform::create_private_folders(folder / inner))
      return agent_failure("The agent's folder could not be created.");
  }
  constexpr auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  if (!platform::write_file_bytes(folder / "files" / "MEMORY.md", initial_memory, owner_only)) {
    return agent_failure("Memory could not be initialized.");
  }
  return {};
}

}  // namespace

AgentResult<json> save_agent(PersonalAgentService& service, const std::filesystem::path& data_folder,
                             storage::DatabaseHandle& database, const json& request) {
  const json& sent = draft_of(request);
  auto draft = read_agent_draft(sent);
  if (!draft) return std::unexpected(std::move(draft.error()));
  const std::string runtime = draft->runtime;
  if (auto problem = check_runtime_available(runtime)) return std::unexpected(std::move(*problem));

  const std::lock_guard storage(*service.storage_lock);
  const auto now = support::now_rfc3339_offset();
  auto saved_id = saved_record_id(request);
  if (!saved_id) return std::unexpected(std::move(saved_id.error()));
  const std::string& id = saved_id->id;
  if (service.agent_workers->lock().find(id) != nullptr) {
    return agent_failure("Wait for this agent to finish before editing its settings.");
  }
  auto folder = agent_folder_path(data_folder, id);
  if (!folder) return std::unexpected(std::move(folder.error()));

  json record;
  std::optional<json> previous;
  if (saved_id->named) {
    auto stored = read_agent_settings(data_folder, id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    previous = std::move(*stored);
    record = previous->is_object() ? *previous : json::object();
  } else {
    record = record_json(NewAgentRecord{.id = id, .created_at = now, .preview = ""});
  }
  if (auto allowed = validate_capability_selection(database, sent, previous ? &*previous : nullptr); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  // Judged just above: both read.
  auto skill_ids = read_capability_ids(sent, "skillIds");
  auto plugin_ids = read_capability_ids(sent, "pluginIds");
  if (!skill_ids || !plugin_ids) return agent_failure("A selected capability is invalid.");
  // The draft's members go over the base record; what else it held stays.
  record.update(
      record_json(settings_change(std::move(*draft), std::move(*skill_ids), std::move(*plugin_ids), *folder, now)));

  if (!saved_id->named) {
    if (auto created = create_agent_folders(*folder); !created) return std::unexpected(std::move(created.error()));
  }
  if (auto home = create_runtime_home(*folder, runtime); !home) return std::unexpected(std::move(home.error()));
  if (auto seeded = prepare_runtime_settings(agent_runtime_home(*folder, runtime), runtime); !seeded) {
    return std::unexpected(std::move(seeded.error()));
  }
  if (auto written = write_json_file_atomically(*folder / "settings.json", record); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return record;
}

}  // namespace brindlemoor::personal_agents
