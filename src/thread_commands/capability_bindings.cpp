#include "thread_commands/capability_bindings.hpp"

#include <utility>

#include "capabilities/request_records.hpp"
#include "capabilities/skills/binding_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/snapshot_answer.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "ipc/command_binder.hpp"
#include "support/random/uuid.hpp"
#include "thread_runtime/services/capability_reload.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::thread_commands {
namespace {

std::unexpected<std::string> binding_failure(std::string_view message) { return std::unexpected(std::string(message)); }

// A thread target must exist and be between turns.
std::expected<void, std::string> check_thread_target(storage::DatabaseHandle& database, const std::string& thread_id) {
  if (!support::parse_uuid(thread_id)) return binding_failure(invalid_thread_capability_assignment);
  auto thread = capabilities::storage_result_to_message(threads::load_workspace_thread(database, thread_id));
  if (!thread) return std::unexpected(std::move(thread.error()));
  if (!*thread) return binding_failure(capability_thread_gone);
  if (threads::is_busy((*thread)->status)) return binding_failure(capability_thread_busy);
  return {};
}

}  // namespace

std::expected<void, std::string> save_capability_bindings(core::ApplicationState& state,
                                                          thread_runtime::ThreadServices& services,
                                                          const capabilities::SaveBindingsRequest& request) {
  if (!capabilities::is_valid_bindings_request(request)) return binding_failure(invalid_capability_assignment);
  const bool thread_target = request.target_kind == "thread";
  if (thread_target) {
    if (auto checked = check_thread_target(*state.database, request.target_id); !checked) return checked;
  }
  if (auto replaced = capabilities::storage_result_to_message(capabilities::replace_capability_bindings(
          *state.database, request.target_kind, request.target_id, request.skill_ids, request.plugin_ids));
      !replaced) {
    return replaced;
  }
  if (thread_target) return thread_runtime::reload_thread_runtime_capabilities(services, request.target_id);
  return {};
}

void register_capability_binding_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{"Capabilities could not be loaded."});
  bind("phase_twelve_save_bindings", [](core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                        const capabilities::SaveBindingsRequest& request) {
    return capabilities::answer_after(state, save_capability_bindings(state, services, request));
  });
}

}  // namespace brindlemoor::thread_commands
