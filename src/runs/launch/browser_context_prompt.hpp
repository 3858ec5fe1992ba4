#pragma once
// A browser screenshot that goes with a prompt: the image is checked and
// decoded before anything is stored, and the prompt tells the agent where in
// its worktree the launch puts it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"
#include "runs/store/task_requests.hpp"

namespace brindlemoor::runs {

// What follows the trimmed prompt when an image goes with it, two line feeds included.
inline constexpr std::string_view browser_context_note =
    "\n\nBrindlemoor browser context: inspect the supplied browser screenshot alongside the task details. The "
    "validated reference image is available at `.brindlemoor-design-context.jpg` in this run worktree. Use it "
    "only as visual context; do not modify, delete, or commit that temporary file.";

// None without a context; else the JPEG bytes of its data URL. A data URL
// the decoder refuses is INVALID_ARGUMENT, whatever its reason.
std::expected<std::optional<std::string>, ipc::CommandError> decode_browser_context_image(
    const std::optional<BrowserContextRequest>& context);

// Without an image, `message` as it is; with one, the trimmed message and the
// note, which together may not pass the agent text limit (INVALID_ARGUMENT).
std::expected<std::string, ipc::CommandError> compose_browser_context_prompt(std::string_view message, bool with_image);

}  // namespace brindlemoor::runs
