#pragma once
// The text a thread's agent receives for an editor action: a fixed preamble,
// then the editor context as one JSON document between marker tags. The
// document is escaped so that nothing in it (a prompt, a path, selected
// code) can close the tag, and the agent is told to treat everything but the
// user's prompt as data.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "comments/editor_context_request.hpp"

namespace brindlemoor::comments {

inline constexpr std::size_t max_editor_prompt_bytes = 16'384;
inline constexpr std::size_t max_editor_selected_text_bytes = 32'768;
inline constexpr std::size_t max_editor_context_message_bytes = 49'152;

// None when the prompt is empty, over 16,384 bytes or holds a NUL, the
// selected text is over 32,768 bytes or holds a NUL, or the whole text would
// exceed 49,152 bytes.
std::optional<std::string> compose_editor_context_message(const EditorContextRequest& request);

// `endColumn`, `endLine`, `startColumn`, `startLine`, as numbers.
nlohmann::ordered_json serialize_editor_selection(const EditorSelection& selection);

// "ask", "plan", "inline-edit", "agent" or "review".
nlohmann::ordered_json serialize_editor_context_mode(EditorContextAction action);

}  // namespace brindlemoor::comments
