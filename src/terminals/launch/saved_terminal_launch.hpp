#pragma once
// A saved terminal entry of a workspace tab turned into the launch that
// continues where the terminal left off: its transcript shown again or not,
// its agent conversation resumed or started anew, its assigned skills handed
// over, and a Claude terminal attached to the background session it owns.
// Nothing is started here; the callers run it within a terminal operation.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "terminals/launch/agent_terminal_context.hpp"
#include "terminals/launch/launch_request.hpp"
#include "workspaces/records/terminal_profiles.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

struct SavedTerminalLaunch {
  TerminalLaunchRequest request;
  // The launch got the browser tools: the caller registers the terminal with the broker.
  bool uses_browser_tools = false;
};

// The state the terminal resumes from: its assigned skills and what its
// transcript row says about its output and agent conversation. With
// `other_of_same_kind`, a conversation that is only "the latest one" starts
// fresh, so that two terminals of one kind never both continue it.
AgentTerminalContext restore_saved_terminal_context(const core::ApplicationState& state, std::string_view workspace_id,
                                                    std::string_view terminal_id, bool other_of_same_kind);

// The entry's profile id, or its kind's canonical id when it has none.
std::string saved_terminal_profile_id(const workspaces::TerminalProfile& entry);

// CLAUDE_SESSION_AMBIGUOUS when several Claude background sessions belong to
// the terminal; the launch builder's errors.
std::expected<SavedTerminalLaunch, ipc::CommandError> prepare_saved_terminal_launch(
    const core::ApplicationState& state, std::string_view workspace_id, std::string_view tab_id,
    const workspaces::TerminalProfile& entry, const std::filesystem::path& folder, bool other_of_same_kind);

}  // namespace brindlemoor::terminals
