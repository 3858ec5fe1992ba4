#pragma once
// Starting one terminal: a pseudo terminal of the requested size, the
// program in its job, the session registered, and the two threads that serve
// it (the output reader and the exit watcher). On failure nothing of the
// attempt stays behind.

#include "ipc/command_error.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <expected>
#include <memory>
#include <string_view>

namespace brindlemoor::terminals {

// Success, or TERMINAL_OPERATION_FAILED whatever went wrong. A session still
// registered under the request's terminal id is replaced (and its program ended).
std::expected<void, ipc::CommandError> spawn_terminal_session(const std::shared_ptr<TerminalRegistry>& registry,
                                                              TerminalLaunchRequest request);

// One of the kind's default names ("Claude Code"), or one followed by a
// blank and ASCII digits ("Claude Code 2").
bool is_default_terminal_name(std::string_view kind, std::string_view name);

// How a new session follows titles (TerminalNameRules).
TerminalNameRules terminal_name_rules(const TerminalLaunchRequest& request);

}  // namespace brindlemoor::terminals
