#include "terminals/sessions/terminal_service.hpp"

#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_start.hpp"

#include <algorithm>
#include <mutex>

namespace brindlemoor::terminals {

void run_terminal_operation(const core::ApplicationState& state, const std::function<void()>& steps) {
  const std::lock_guard operation(*state.terminal_lock);
  steps();
}

void stop_terminals(const core::ApplicationState& state, std::span<const std::string> terminal_ids) {
  if (!state.terminals) return;
  run_terminal_operation(state, [&] {
    for (const auto& id : terminal_ids) static_cast<void>(stop_terminal_session(*state.terminals, id));
  });
}

void remove_terminal(const core::ApplicationState& state, const std::string& terminal_id) {
  if (!state.terminals) return;
  run_terminal_operation(state, [&] { remove_terminal_session(*state.terminals, terminal_id); });
}

void remove_terminal_instance(const core::ApplicationState& state, const std::string& terminal_id,
                              const support::Uuid& instance) {
  if (!state.terminals) return;
  run_terminal_operation(state, [&] { remove_terminal_session_instance(*state.terminals, terminal_id, instance); });
}

void stop_keyed_terminals(const core::ApplicationState& state, std::string_view workspace_key) {
  if (!state.terminals) return;
  run_terminal_operation(state, [&] { stop_workspace_terminals(*state.terminals, workspace_key); });
}

std::expected<std::optional<TerminalStart>, ipc::CommandError> start_agent_run_terminal(
    const core::ApplicationState& state, TerminalLaunchRequest request) {
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> std::expected<std::optional<TerminalStart>, ipc::CommandError> {
    const std::string id = request.terminal_id;
    auto started = start_terminal_session(state.terminals, std::move(request), terminal_cleanup_folder(state));
    if (!started) return std::unexpected(std::move(started.error()));
    // An agent may have ended already (a missing key, a refused flag): it
    // started all the same.
    return terminal_session_start(*state.terminals, id);
  });
}

std::expected<TerminalSnapshot, ipc::CommandError> replace_global_terminal(const core::ApplicationState& state,
                                                                           const LaunchRequestBuilder& build) {
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> std::expected<TerminalSnapshot, ipc::CommandError> {
    stop_workspace_terminals(*state.terminals, global_terminal_key);
    auto request = build();
    if (!request) return std::unexpected(std::move(request.error()));
    return start_terminal_session(state.terminals, std::move(*request), terminal_cleanup_folder(state));
  });
}

std::expected<TerminalSnapshot, ipc::CommandError> replace_global_terminal(const core::ApplicationState& state,
                                                                           TerminalLaunchRequest request) {
  return replace_global_terminal(
      state, [&]() -> std::expected<TerminalLaunchRequest, ipc::CommandError> { return std::move(request); });
}

std::expected<std::optional<TerminalSnapshot>, ipc::CommandError> find_or_start_keyed_terminal(
    const core::ApplicationState& state, std::string_view workspace_key, std::optional<TerminalLaunchRequest> request) {
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> std::expected<std::optional<TerminalSnapshot>, ipc::CommandError> {
    auto snapshots = list_terminal_snapshots(*state.terminals);
    if (const auto found = std::ranges::find(snapshots, workspace_key, &TerminalSnapshot::workspace_id);
        found != snapshots.end()) {
      return std::move(*found);
    }
    if (!request) return std::nullopt;
    auto started = start_terminal_session(state.terminals, std::move(*request));
    if (!started) return std::unexpected(std::move(started.error()));
    return std::move(*started);
  });
}

}  // namespace brindlemoor::terminals
