#include "companion/companion_handlers.hpp"

#include "companion/companion_json.hpp"
#include "companion/companion_response.hpp"
#include "companion/companion_text.hpp"
#include "support/utf8.hpp"

namespace brindlemoor::companion {
namespace {

constexpr std::size_t plan_feedback_chars = 20'000;

}  // namespace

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

void handle_companion_plan_approval(CompanionRequest request, const CompanionServices& services,
                                    const std::string& run_id) {
  if (!services.plan_approval)
    return send_companion_error(std::move(request), 503, "Mobile plan approval is unavailable.");
  // Approving takes the stored plan: whatever the phone sent is not read.
  auto view = services.plan_approval(run_id);
  if (!view) return send_companion_error(std::move(request), 409, view.error());
  send_companion_json(std::move(request), 200, sanitize_companion_json(*view));
}

void handle_companion_plan_revision(CompanionRequest request, const CompanionServices& services,
                                    const std::string& run_id) {
  if (!services.plan_revision)
    return send_companion_error(std::move(request), 503, "Mobile plan revision is unavailable.");
  auto body = read_companion_json_body(request.body);
  if (!body) return send_companion_error(std::move(request), 500, body.error());
  const auto message = body->find("message");
  const auto feedback = support::trim_white_space(
      message != body->end() && message->is_string() ? std::string_view(message->get_ref<const std::string&>()) : "");
  if (!is_companion_safe_text(feedback, plan_feedback_chars))
    return send_companion_error(std::move(request), 400,
                                "Plan feedback must contain between 1 and 20000 safe characters.");
  auto view = services.plan_revision(run_id, std::string(feedback));
  if (!view) return send_companion_error(std::move(request), 409, view.error());
  send_companion_json(std::move(request), 200, sanitize_companion_json(*view));
}

void handle_companion_agent_operation(CompanionRequest request, const CompanionServices& /*services*/,
                                      std::string_view /*operation*/, const std::string& /*id*/) {
  send_companion_error(std::move(request), 503, "Update the desktop app to use mobile Agents.");
}

}  // namespace brindlemoor::companion
