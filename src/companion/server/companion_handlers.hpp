#pragma once
// The route handlers behind device authentication. Each one answers its
// request exactly once.

#include "companion/companion_services.hpp"
#include "companion/server/companion_request.hpp"

#include <string>
#include <string_view>

namespace brindlemoor::companion {

using CompanionDetailService = std::function<CompanionServiceResult(const std::string&)>;

// 503 without a service, 500 with its error text, else 200 with the scrubbed value.
void serve_companion_detail(CompanionRequest request, const CompanionDetailService& service, const std::string& id);

// 503 without a service; the body's "text" (1 to 8192 safe characters, kept
// untrimmed) goes to the service with a carriage return unless "submit" is
// false, the return on its own after a pause where the terminal id names an
// agent with a submit pause.
// 202 {"accepted":true} once every piece is written, else 500 with the text.
void handle_companion_terminal_input(CompanionRequest request, const CompanionServices& services,
                                     const std::string& terminal_id);
// 503 without a service; the body's trimmed "message" (1 to 8192 safe
// characters) goes to the service: 202 with its scrubbed view, 409 with its text.
void handle_companion_thread_message(CompanionRequest request, const CompanionServices& services,
                                     const std::string& thread_id);
// 503 without a service, 409 with its error text, else 200 with the scrubbed view.
void handle_companion_plan_approval(CompanionRequest request, const CompanionServices& services,
                                    const std::string& run_id);
// As approval, after the body's trimmed "message" is checked (400 unless it
// holds 1 to 20000 safe characters; a body that is no JSON object is 500).
void handle_companion_plan_revision(CompanionRequest request, const CompanionServices& services,
                                    const std::string& run_id);

// An agent or agent-group route ("list", "agent-detail", "group-send", …):
// the service present, a version-4 identifier (except for the list), a POST
// body that is a JSON object, a message of 1 to 8000 characters for the
// sends; then the service, whose failure is 409 with its text.
void handle_companion_agent_operation(CompanionRequest request, const CompanionServices& services,
                                      std::string_view operation, const std::string& id);

}  // namespace brindlemoor::companion
