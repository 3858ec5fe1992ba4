#pragma once
// What the rest of the program asks of the terminals: starts, stops and
// removals, each one terminal operation. Every stop, restart or removal of a
// terminal outside src/terminals goes through here. An operation holds the
// terminal lock for its whole sequence, so that no other start, stop or
// restart slips in between its steps; an operation called from within
// another's steps runs on under the lock its thread already holds, and
// nobody else takes the lock.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brindlemoor::terminals {

// Stops the terminal of each id in turn, keeping stopped copies with their
// output; an id without a terminal (ended, or never started) is passed over.
// Nothing without terminals.
void stop_terminals(const core::ApplicationState& state, std::span<const std::string> terminal_ids);

// Takes the terminal out and tears it down, leaving no stopped copy; nothing
// when there is none.
void remove_terminal(const core::ApplicationState& state, const std::string& terminal_id);

// As remove_terminal, but only while the terminal is still that start of
// the id: a later start under the same id stays untouched.
void remove_terminal_instance(const core::ApplicationState& state, const std::string& terminal_id,
                              const support::Uuid& instance);

// Takes out and tears down every terminal with the workspace key.
void stop_keyed_terminals(const core::ApplicationState& state, std::string_view workspace_key);

// Starts an agent run's terminal and tells which start of it is registered
// and the process id its program started with (none when it was gone before
// that could be read). A Claude terminal's shutdown ownership is recorded in
// the run's clean-up folder. The start's error otherwise.
std::expected<std::optional<TerminalStart>, ipc::CommandError> start_agent_run_terminal(
    const core::ApplicationState& state, TerminalLaunchRequest request);

// Builds the request of a start; its error ends the start.
using LaunchRequestBuilder = std::function<std::expected<TerminalLaunchRequest, ipc::CommandError>()>;

// What runs in the global terminal's slot stops, then the request `build`
// makes after the stop starts there, as one terminal operation; a build that
// fails leaves the slot empty. The build's or the start's error,
// TERMINAL_OPERATION_FAILED without terminals.
std::expected<TerminalSnapshot, ipc::CommandError> replace_global_terminal(const core::ApplicationState& state,
                                                                           const LaunchRequestBuilder& build);
// As above, with a request built before the stop.
std::expected<TerminalSnapshot, ipc::CommandError> replace_global_terminal(const core::ApplicationState& state,
                                                                           TerminalLaunchRequest request);

// The terminal with the workspace key when one is listed; else, given a
// request, the one started from it; none when neither. The look-up and the
// start are one operation, so two callers never both start one. The start's
// error otherwise.
std::expected<std::optional<TerminalSnapshot>, ipc::CommandError> find_or_start_keyed_terminal(
    const core::ApplicationState& state, std::string_view workspace_key, std::optional<TerminalLaunchRequest> request);

// Runs `steps` as one terminal operation: for a caller whose stops of
// terminals belong with what it reads and stores around them (a workspace's
// rows, the preference that decides which stop), so that no terminal starts,
// stops or restarts in between.
void run_terminal_operation(const core::ApplicationState& state, const std::function<void()>& steps);

template <class Steps>
auto as_terminal_operation(const core::ApplicationState& state, Steps&& steps) {
  std::optional<std::invoke_result_t<Steps&>> result;
  run_terminal_operation(state, [&] { result.emplace(std::invoke(steps)); });
  return std::move(*result);
}

}  // namespace brindlemoor::terminals
