#include "runs/launch/browser_context_prompt.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "browser/common/jpeg_data_url.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {

std::expected<std::optional<std::string>, ipc::CommandError> decode_browser_context_image(
    const std::optional<BrowserContextRequest>& context) {
  if (!context) return std::nullopt;
  auto decoded = browser::decode_jpeg_data_url(context->screenshot_data_url);
  if (!decoded) return std::unexpected(errors::agent_request_invalid());
  return std::move(*decoded);
}

std::expected<std::string, ipc::CommandError> compose_browser_context_prompt(std::string_view message,
                                                                             bool with_image) {
  if (!with_image) return std::string(message);
  std::string prompt(support::trim_white_space(message));
  prompt += browser_context_note;
  if (prompt.size() > max_agent_text_bytes) return std::unexpected(errors::agent_request_invalid());
  return prompt;
}

}  // namespace brindlemoor::runs
