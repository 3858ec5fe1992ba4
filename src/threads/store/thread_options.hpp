#pragma once
// The rules that a thread's agent, model, effort, provider and title must
// meet, at creation and whenever its settings change.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"
#include "records/agent_kind.hpp"

namespace brindlemoor::threads {

inline constexpr std::size_t max_thread_title_bytes = 120;
inline constexpr std::size_t max_thread_title_chars = 120;
inline constexpr std::size_t max_thread_provider_id_bytes = 120;

// The name under which a kind's threads are filed (its identifier), or none
// for the kinds that cannot hold a thread at all.
std::optional<std::string_view> thread_provider_name(agents::AgentKind kind);

// Absent, or 1 to `max_bytes` bytes once trimmed of white space, without a
// control character.
bool validate_optional_thread_text(const std::optional<std::string>& text, std::size_t max_bytes);

// A title the thread is stored with once trimmed: 1 to 120 characters
// (not bytes), without a control character.
bool is_thread_title(std::string_view trimmed);

// A provider id as a thread text of at most 120 bytes that does not begin
// with "-": it reaches the agent's command line after an option, where a
// program could read it as another option.
bool validate_thread_provider_id(const std::optional<std::string>& provider_id);

// 1 to 400 bytes without white space or control characters; 1 to 32 bytes
// of ASCII letters, digits, "_" and "-". Neither may begin with "-": both
// reach the agent's command line after an option.
bool is_thread_model(std::string_view model);
bool is_thread_effort(std::string_view effort);

// The effort and model rules, then
// what the agent offers: gemini, aider and deepseek hold no thread; a model
// needs model selection, an effort effort selection. INVALID_ARGUMENT.
std::expected<void, ipc::CommandError> validate_thread_agent_options(agents::AgentKind kind,
                                                                     const std::optional<std::string>& model,
                                                                     const std::optional<std::string>& effort);

}  // namespace brindlemoor::threads
