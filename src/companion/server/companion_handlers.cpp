#include "companion/server/companion_handlers.hpp"

#include "companion/server/companion_response.hpp"
#include "companion/views/companion_bodies.hpp"
#include "companion/views/companion_json.hpp"
#include "companion/views/companion_text.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::companion {
namespace {

constexpr std::size_t plan_feedback_chars = 20'000;
constexpr std::size_t typed_text_chars = 8'192;
constexpr std::size_t agent_message_chars = 8'000;
constexpr std::size_t agent_list_limit = 1'000;
constexpr std::size_t agent_error_chars = 1'000;

// The text as typed, with the Enter that submits it: the terminal's input
// gives a full-screen program that Enter on its own.
std::string terminal_input_text(const CompanionTerminalInput& input) {
  return input.submit ? input.text + "\r" : input.text;
}

// Any of the four usual UUID forms, version 4.
bool is_agent_route_id(std::string_view id) {
  const auto parsed = support::parse_uuid(id);
  return parsed && parsed->version() == 4;
}

bool is_agent_message(std::string_view message) {
  return !support::trim_white_space(message).empty() && message.find('\0') == std::string_view::npos &&
         support::count_chars(message) <= agent_message_chars;
}

}  // namespace

void serve_companion_detail(CompanionRequest request, const CompanionDetailService& service, const std::string& id) {
  if (!service) return send_companion_error(std::move(request), 503, "The companion action is unavailable.");
  auto value = service(id);
  if (!value) return send_companion_error(std::move(request), 500, value.error());
  send_companion_json(std::move(request), 200, sanitize_companion_json(*value));
}

void handle_companion_terminal_input(CompanionRequest request, const CompanionServices& services,
                                     const std::string& terminal_id) {
  if (!services.terminal_input)
    return send_companion_error(std::move(request), 503, "Mobile terminal input is unavailable.");
  auto body = read_companion_json_body(request.body);
  if (!body) return send_companion_error(std::move(request), 500, body.error());
  const auto input = support::read_stored<CompanionTerminalInput>(*body);
  if (!is_companion_safe_text(input.text, typed_text_chars))
    return send_companion_error(std::move(request), 400,
                                "Terminal input must contain between 1 and 8192 safe characters.");
  if (auto written = services.terminal_input(terminal_id, terminal_input_text(input)); !written)
    return send_companion_error(std::move(request), 500, written.error());
  send_companion_json(std::move(request), 202, nlohmann::json{{"accepted", true}});
}

void handle_companion_thread_message(CompanionRequest request, const CompanionServices& services,
                                     const std::string& thread_id) {
  if (!services.thread_message)
    return send_companion_error(std::move(request), 503, "Mobile thread messaging is unavailable.");
  auto body = read_companion_json_body(request.body);
  if (!body) return send_companion_error(std::move(request), 400, body.error());
  const auto sent = support::read_stored<CompanionMessage>(*body);
  const auto message = support::trim_white_space(sent.message);
  if (!is_companion_safe_text(message, typed_text_chars))
    return send_companion_error(std::move(request), 400,
                                "Thread messages must contain between 1 and 8192 safe characters.");
  auto view = services.thread_message(thread_id, std::string(message));
  if (!view) return send_companion_error(std::move(request), 409, view.error());
  send_companion_json(std::move(request), 202, sanitize_companion_json(*view));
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
  const auto sent = support::read_stored<CompanionMessage>(*body);
  const auto feedback = support::trim_white_space(sent.message);
  if (!is_companion_safe_text(feedback, plan_feedback_chars))
    return send_companion_error(std::move(request), 400,
                                "Plan feedback must contain between 1 and 20000 safe characters.");
  auto view = services.plan_revision(run_id, std::string(feedback));
  if (!view) return send_companion_error(std::move(request), 409, view.error());
  send_companion_json(std::move(request), 200, sanitize_companion_json(*view));
}

void handle_companion_agent_operation(CompanionRequest request, const CompanionServices& services,
                                      std::string_view operation, const std::string& id) {
  if (!services.agents)
    return send_companion_error(std::move(request), 503, "Update the desktop app to use mobile Agents.");
  const bool list = operation == "list";
  if (!list && !is_agent_route_id(id))
    return send_companion_error(std::move(request), 400, "Invalid agent identifier.");
  auto body = nlohmann::json::object();
  if (request.method == "POST") {
    auto read = read_companion_json_body(request.body);
    if (!read) return send_companion_error(std::move(request), 400, "Invalid agent request.");
    body = std::move(*read);
  }
  if (operation.ends_with("-send") && !is_agent_message(support::read_stored<CompanionMessage>(body).message))
    return send_companion_error(std::move(request), 400,
                                "Use a message of 1\u20138,000 characters without NUL characters.");
  auto value = services.agents(operation, id, body);
  if (!value)
    return send_companion_error(std::move(request), 409, support::cut_at_char_count(value.error(), agent_error_chars));
  if (!list) return send_companion_json(std::move(request), 200, sanitize_companion_json(*value));
  const auto cards = support::read_stored<CompanionAgentList>(*value).agents;
  send_companion_json(std::move(request), 200,
                      nlohmann::json{{"agents", sanitize_companion_json_prefix(cards, agent_list_limit)}});
}

}  // namespace brindlemoor::companion
