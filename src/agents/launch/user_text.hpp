#pragma once
// User text (a task's prompt, a reply, a turn's message) on an agent's
// command line, in the form its manifest row names (`UserTextForm`), so that
// the agent reads it as its message and never as an option or a file to
// attach.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/agent_kind.hpp"

namespace brindlemoor::agents {

// Whether the kind can be handed `text` as its message; otherwise the
// sentence that says why, for the user.
std::expected<void, std::string> check_user_text(AgentKind kind, std::string_view text);

// Puts the user text that stands at `index` into the kind's form, once every
// other argument is in place: after "--" at the end (a lone word with a
// trailing space where the agent would take it for a command), with its
// leading space where it stands, or joined to the prompt flag in front of it.
void hand_over_user_text(AgentKind kind, std::vector<std::string>& arguments, std::size_t index);

// The last arguments of a launch whose text comes after every option: the
// kind's prompt flag, where the text is its value, and the text.
std::vector<std::string> user_text_arguments(AgentKind kind, std::string text);

}  // namespace brindlemoor::agents
