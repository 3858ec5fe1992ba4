#pragma once
// A thread's conversation: the user's message goes in as an event and a
// turn for the thread's runtime, which is started when the thread has none;
// interrupts and approval answers reach only a runtime that lives. Every
// command answers the thread's newest page as the store holds it then.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "thread_commands/request_records.hpp"
#include "thread_runtime/services/thread_services.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::thread_commands {

using PageResult = std::expected<threads::WorkspaceThreadPage, ipc::CommandError>;

// What a caller other than the send command may add to a message.
struct ThreadMessageOptions {
  // Makes this one turn read-only (an editor action).
  std::optional<std::uint8_t> read_only_action;
  // Recorded as the user's message and used for the title in place of the message.
  std::optional<std::string> display_text;
};

// The message path, shared by the command, editor actions, the companion
// and routines. `payload` (an object) is stored with the user's message event.
PageResult send_workspace_thread_message(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                         const SendWorkspaceThreadMessageRequest& request,
                                         const ThreadMessageOptions& options, const nlohmann::json& payload);

// The detected, available program of the agent; AGENT_UNAVAILABLE otherwise.
std::expected<std::filesystem::path, ipc::CommandError> resolve_thread_agent_executable(agents::AgentKind kind);

// Hands one turn to the thread's runtime, starting one when the thread has
// none. A runtime that ended on its own is replaced once.
thread_runtime::Delivery dispatch_thread_turn(thread_runtime::ThreadServices& services,
                                              const core::ApplicationState& state,
                                              const threads::WorkspaceThread& thread,
                                              const std::filesystem::path& agent_program, std::string prompt,
                                              std::optional<std::uint8_t> read_only_action);

PageResult interrupt_workspace_thread(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                      std::string_view thread_id);

PageResult resolve_workspace_thread_approval(const core::ApplicationState& state,
                                             thread_runtime::ThreadServices& services,
                                             const ResolveWorkspaceThreadApprovalRequest& request);

}  // namespace brindlemoor::thread_commands
