#include "companion/companion_handlers.hpp"

#include "companion/companion_json.hpp"
#include "companion/companion_response.hpp"

namespace brindlemoor::companion {
void serve_companion_detail(CompanionRequest request, const CompanionDetailService& service, const std::string& id) {
  if (!service) return send_companion_error(std::move(request), 503, "The companion action is unavailable.");
  auto value = service(id);
  if (!value) return send_companion_error(std::move(request), 500, value.error());
  send_companion_json(std::move(request), 200, sanitize_companion_json(*value));
}

void handle_companion_terminal_input(CompanionRequest request, const CompanionServices& /*services*/,
                                     const std::string& /*terminal_id*/) {
  send_companion_error(std::move(request), 503, "Mobile terminal input is unavailable.");
}

void handle_companion_thread_message(CompanionRequest request, const CompanionServices& /*services*/,
                                     const std::string& /*thread_id*/) {
  send_companion_error(std::move(request), 503, "Mobile thread messaging is unavailable.");
}

void handle_companion_plan_approval(CompanionRequest request, const CompanionServices& /*services*/,
                                    const std::string& /*run_id*/) {
  send_companion_error(std::move(request), 503, "Mobile plan approval is unavailable.");
}

void handle_companion_plan_revision(CompanionRequest request, const CompanionServices& /*services*/,
                                    const std::string& /*run_id*/) {
  send_companion_error(std::move(request), 503, "Mobile plan revision is unavailable.");
}

void handle_companion_agent_operation(CompanionRequest request, const CompanionServices& /*services*/,
                                      std::string_view /*operation*/, const std::string& /*id*/) {
  send_companion_error(std::move(request), 503, "Update the desktop app to use mobile Agents.");
}

}  // namespace brindlemoor::companion
