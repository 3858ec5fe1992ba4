#include "personal_agents/agent_operations.hpp"

#include "personal_agents/records/agent_capabilities.hpp"
#include "personal_agents/records/agent_deletion.hpp"
#include "personal_agents/records/agent_files.hpp"
#include "personal_agents/records/agent_groups.hpp"
#include "personal_agents/records/agent_saving.hpp"
#include "personal_agents/records/agent_views.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/runtime/model_probe.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/runtime/runtime_status.hpp"
#include "personal_agents/schedules/agent_schedules.hpp"
#include "personal_agents/turns/agent_turns.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace brindlemoor::personal_agents {
namespace {

struct OperationContext {
  PersonalAgentService& service;
  const core::ApplicationState& state;
  const nlohmann::json& request;
  // The request's `id` as text (missing or not a string: empty).
  std::string_view id;
};

using Operation = AgentResult<nlohmann::json> (*)(const OperationContext&);

// A member of the request as text; missing or not a string counts as empty.
std::string_view text_member(const nlohmann::json& request, std::string_view key) {
  if (!request.is_object()) return {};
  auto member = request.find(key);
  return member != request.end() && member->is_string() ? std::string_view(member->get_ref<const std::string&>())
                                                        : std::string_view();
}

// Starts a turn; its outcome is not waited for.
AgentResult<nlohmann::json> send_message(const OperationContext& context) {
  auto message = read_bounded_json_string(context.request, "message", turn_message_byte_limit);
  if (!message) return std::unexpected(std::move(message.error()));
  auto started = start_agent_turn(context.service, context.state, context.id, *message, std::nullopt, 0);
  if (!started) return std::unexpected(std::move(started.error()));
  return nullptr;
}

// Asks the agent's running turn, if any, to end; no turn is no failure.
AgentResult<nlohmann::json> stop_agent_turn(const OperationContext& context) {
  auto workers = context.service.agent_workers->lock();
  if (auto* record = workers.find(context.id)) record->cancel->store(true);
  return nullptr;
}

// Hands the user's answer to the permission request the agent's turn waits on.
AgentResult<nlohmann::json> approve_agent_request(const OperationContext& context) {
  auto workers = context.service.agent_workers->lock();
  auto* record = workers.find(context.id);
  if (record == nullptr || !record->pending_approval) {
    return std::unexpected(std::string("This approval has expired."));
  }
  const auto& pending = *record->pending_approval;
  const std::string_view request_id = text_member(context.request, "requestId");
  const std::string_view option_id = text_member(context.request, "optionId");
  const auto pending_id = pending.is_object() && pending.contains("id") ? pending["id"] : nlohmann::json();
  const std::string pending_id_text = pending_id.is_string() ? pending_id.get<std::string>()
                                      : pending_id.is_null() ? std::string()
                                                             : pending_id.dump();
  bool offered = false;
  if (pending.is_object()) {
    if (auto options = pending.find("options"); options != pending.end() && options->is_array()) {
      for (const auto& option : *options) offered = offered || text_member(option, "optionId") == option_id;
    }
  }
  if (record->approval_answer || pending_id_text != request_id || !offered) {
    return std::unexpected(std::string("This approval is no longer available."));
  }
  record->approval_answer.emplace(std::string(request_id), std::string(option_id));
  return nullptr;
}

AgentResult<nlohmann::json> list_runtimes(const OperationContext&) { return list_runtime_statuses(); }

std::filesystem::path data_folder(const OperationContext& context) {
  return context.state.data_dir ? *context.state.data_dir : std::filesystem::path();
}

// The capability store is there from set-up on; a state without one has no
// capabilities to list or choose.
storage::DatabaseHandle* capability_store(const OperationContext& context) { return context.state.database.get(); }

constexpr std::string_view skills_unavailable = "Skills could not be loaded.";

AgentResult<nlohmann::json> save(const OperationContext& context) {
  auto* database = capability_store(context);
  if (database == nullptr) return std::unexpected(std::string(skills_unavailable));
  return save_agent(context.service, data_folder(context), *database, context.request);
}

AgentResult<nlohmann::json> list_capabilities(const OperationContext& context) {
  auto* database = capability_store(context);
  if (database == nullptr) return std::unexpected(std::string(skills_unavailable));
  return list_agent_capabilities(*database);
}

AgentResult<nlohmann::json> list_models(const OperationContext& context) {
  return probe_runtime_models(data_folder(context), text_member(context.request, "runtime"), context.id);
}

AgentResult<nlohmann::json> list_files(const OperationContext& context) {
  if (auto agent = read_agent_settings(data_folder(context), context.id); !agent) {
    return std::unexpected(std::move(agent.error()));
  }
  auto folder = agent_folder_path(data_folder(context), context.id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto paths = list_agent_files(agent_files_folder(*folder));
  if (!paths) return std::unexpected(std::move(paths.error()));
  return nlohmann::json(*paths);
}

AgentResult<nlohmann::json> read_file(const OperationContext& context) {
  auto folder = agent_folder_path(data_folder(context), context.id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto agent = read_agent_settings(data_folder(context), context.id); !agent) {
    return std::unexpected(std::move(agent.error()));
  }
  auto file = resolve_agent_file(agent_files_folder(*folder), text_member(context.request, "path"));
  if (!file) return std::unexpected(std::move(file.error()));
  return read_agent_file(*file);
}

AgentResult<nlohmann::json> list_agents(const OperationContext& context) {
  auto agents = list_personal_agents(*context.service.agent_workers, data_folder(context));
  if (!agents) return std::unexpected(std::move(agents.error()));
  return nlohmann::json(std::move(*agents));
}

AgentResult<nlohmann::json> agent_detail(const OperationContext& context) {
  return read_agent_detail(context.service, data_folder(context), context.id);
}

AgentResult<nlohmann::json> save_group(const OperationContext& context) {
  return save_agent_group(context.service, data_folder(context), context.request);
}

AgentResult<nlohmann::json> list_groups(const OperationContext& context) {
  auto groups = list_agent_groups(data_folder(context));
  if (!groups) return std::unexpected(std::move(groups.error()));
  return nlohmann::json(std::move(*groups));
}

AgentResult<nlohmann::json> group_detail(const OperationContext& context) {
  return read_group_detail(context.service, context.state, context.id);
}

// Starts the group's message; its members' answers are not waited for.
AgentResult<nlohmann::json> send_group_message(const OperationContext& context) {
  auto message = read_bounded_json_string(context.request, "message", turn_message_byte_limit);
  if (!message) return std::unexpected(std::move(message.error()));
  if (auto started = start_group_turn(context.service, context.state, context.id, *message); !started) {
    return std::unexpected(std::move(started.error()));
  }
  return nullptr;
}

AgentResult<nlohmann::json> stop_group(const OperationContext& context) {
  if (auto stopped = stop_group_turn(context.service, context.id); !stopped) {
    return std::unexpected(std::move(stopped.error()));
  }
  return nullptr;
}

AgentResult<nlohmann::json> list_schedules(const OperationContext& context) {
  auto schedules = load_agent_schedules(data_folder(context));
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  return nlohmann::json(std::move(*schedules));
}

AgentResult<nlohmann::json> save_schedule(const OperationContext& context) {
  return save_agent_schedule(context.service, data_folder(context), context.request);
}

AgentResult<nlohmann::json> toggle_schedule(const OperationContext& context) {
  auto switched = set_agent_schedule_enabled(context.service, data_folder(context), context.request);
  if (!switched) return std::unexpected(std::move(switched.error()));
  return nullptr;
}

AgentResult<nlohmann::json> remove_schedule(const OperationContext& context) {
  auto removed = remove_agent_schedule(context.service, data_folder(context), context.id);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return nullptr;
}

// Sends the schedule's prompt now, through this router, and records the
// outcome in the schedule; the send's own failure is the answer after that.
AgentResult<nlohmann::json> run_schedule(const OperationContext& context) {
  auto schedules = load_agent_schedules(data_folder(context));
  if (!schedules) return std::unexpected(std::move(schedules.error()));
  const auto schedule = std::find_if(schedules->begin(), schedules->end(), [&](const nlohmann::json& entry) {
    return schedule_text(entry, "id") == context.id && schedule_member(entry, "id").is_string();
  });
  if (schedule == schedules->end()) return std::unexpected(std::string("This routine no longer exists."));
  const nlohmann::json send{{"operation", schedule_text(*schedule, "targetKind") == "group" ? "send-group" : "send"},
                            {"id", schedule_member(*schedule, "targetId")},
                            {"message", schedule_member(*schedule, "prompt")}};
  auto outcome = handle_personal_agent_operation(context.service, context.state, send);
  if (auto recorded = record_agent_schedule_run(context.service, data_folder(context), context.id, outcome);
      !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return outcome;
}

AgentResult<nlohmann::json> archive(const OperationContext& context) {
  auto archived = archive_agent(context.service, data_folder(context), context.id);
  if (!archived) return std::unexpected(std::move(archived.error()));
  return nullptr;
}

AgentResult<nlohmann::json> delete_(const OperationContext& context) {
  auto deleted = delete_agent(context.service, data_folder(context), context.id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return nullptr;
}

struct OperationEntry {
  std::string_view name;
  // None until the operation is built: it answers as an unknown one.
  Operation run;
};

constexpr std::array operations{
    OperationEntry{"list", list_agents},
    OperationEntry{"save", save},
    OperationEntry{"send", send_message},
    OperationEntry{"stop", stop_agent_turn},
    OperationEntry{"read", read_file},
    OperationEntry{"files", list_files},
    OperationEntry{"models", list_models},
    OperationEntry{"delete", delete_},
    OperationEntry{"detail", agent_detail},
    OperationEntry{"groups", list_groups},
    OperationEntry{"approve", approve_agent_request},
    OperationEntry{"archive", archive},
    OperationEntry{"runtimes", list_runtimes},
    OperationEntry{"schedules", list_schedules},
    OperationEntry{"save-group", save_group},
    OperationEntry{"send-group", send_group_message},
    OperationEntry{"stop-group", stop_group},
    OperationEntry{"capabilities", list_capabilities},
    OperationEntry{"run-schedule", run_schedule},
    OperationEntry{"group-detail", group_detail},
    OperationEntry{"save-schedule", save_schedule},
    OperationEntry{"toggle-schedule", toggle_schedule},
    OperationEntry{"remove-schedule", remove_schedule},
};
static_assert(operations.size() == 23);

}  // namespace

AgentResult<nlohmann::json> handle_personal_agent_operation(PersonalAgentService& service,
                                                            const core::ApplicationState& state,
                                                            const nlohmann::json& request) {
  const std::string_view name = text_member(request, "operation");
  for (const auto& operation : operations) {
    if (operation.name != name) continue;
    if (operation.run == nullptr) break;
    return operation.run(OperationContext{service, state, request, text_member(request, "id")});
  }
  return std::unexpected(std::string(unsupported_operation_message));
}

}  // namespace brindlemoor::personal_agents
