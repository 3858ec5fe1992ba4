#pragma once
// The two outside runtimes personal agents run on, Hermes Agent and Goose:
// where their programs and their users' own configuration are found, and
// whether an installed one offers the agent protocol.
//
// The checks the user asks for cache nothing: each call searches and checks
// again, so a runtime installed meanwhile shows at the next "Check again".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/agent_kind.hpp"

namespace brindlemoor::personal_agents {

inline constexpr std::string_view hermes_runtime = "hermes";
inline constexpr std::string_view goose_runtime = agents::agent_kind_id(agents::AgentKind::Goose);

// "Hermes Agent" for "hermes", "Goose" for any other text.
std::string_view runtime_display_name(std::string_view runtime);

// Whether `effort` is one of the reasoning efforts Hermes accepts (Goose
// accepts none).
bool is_hermes_reasoning_effort(std::string_view effort);

// The canonical path of the runtime's program; none when it is not
// installed or the id is neither runtime's.
std::optional<std::filesystem::path> locate_runtime_executable(std::string_view runtime);

// The folder where the user's own installation keeps its configuration
// (it need not exist); none when the environment names none.
std::optional<std::filesystem::path> user_runtime_home(std::string_view runtime);

// None when the runtime is ready; else the sentence that says what to do.
// Blocks for up to the self-check's 8 seconds.
std::optional<std::string> check_runtime_available(std::string_view runtime);

// check_runtime_available, but a program file (path, size and time) whose
// check passed once is not checked again: a message to a group would
// otherwise wait up to 8 seconds per member every time. A failure is never
// remembered.
std::optional<std::string> check_runtime_passed_once(std::string_view runtime);

}  // namespace brindlemoor::personal_agents
