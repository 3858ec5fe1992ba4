#include "companion_services/companion_action_services.hpp"

#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "thread_commands/thread_messages.hpp"
#include "threads/store/companion_thread_view.hpp"

#include <algorithm>
#include <string_view>

namespace brindlemoor::companion_services {
namespace {

std::unexpected<std::string> input_failure(std::string_view text) { return std::unexpected(std::string(text)); }

bool write_input(terminals::TerminalRegistry& registry, const std::string& terminal_id, std::string_view text) {
  auto written = terminals::terminal_write_prompt_input(registry, terminal_id, text);
  return written && *written;
}

}  // namespace

companion::CompanionServiceResult companion_terminal_input_service(const core::ApplicationState& state,
                                                                   const std::string& terminal_id,
                                                                   const std::string& text) {
  if (!state.terminals) return input_failure("The companion terminal was not found.");
  auto& registry = *state.terminals;
  const auto snapshots = terminals::list_terminal_snapshots(registry);
  const auto terminal = std::ranges::find(snapshots, terminal_id, &terminals::TerminalSnapshot::id);
  if (terminal == snapshots.end()) return input_failure("The companion terminal was not found.");
  if (!terminals::is_live_status(terminal->status)) return input_failure("That terminal is not accepting input.");
  if (!write_input(registry, terminal_id, text)) return input_failure("Terminal input could not be written.");
  return nlohmann::json{{"accepted", true}};
}

companion::CompanionServiceResult companion_thread_message_service(const core::ApplicationState& state,
                                                                   thread_runtime::ThreadServices& thread_services,
                                                                   const std::string& thread_id,
                                                                   const std::string& message) {
  auto sent = thread_commands::send_workspace_thread_message(
      state, thread_services, {.message = message, .thread_id = thread_id}, {}, nlohmann::json::object());
  if (!sent) return std::unexpected(std::move(sent.error().message));
  auto view = threads::companion_thread_detail(state, thread_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return nlohmann::json(*view);
}

}  // namespace brindlemoor::companion_services
