#pragma once
// The route handlers behind device authentication. Each one answers its
// request exactly once.
//
// The detail reads and the plan actions call their services. The input
// checks and the service calls of the terminal, thread-message and agent
// routes are not in place yet: until they are, each of those answers as if
// its service were missing, whatever set-up installed.

#include "companion/companion_request.hpp"
#include "companion/companion_services.hpp"

#include <string>
#include <string_view>

namespace brindlemoor::companion {

using CompanionDetailService = std::function<CompanionServiceResult(const std::string&)>;

// 503 without a service, 500 with its error text, else 200 with the scrubbed value.
void serve_companion_detail(CompanionRequest request, const CompanionDetailService& service, const std::string& id);

void handle_companion_terminal_input(CompanionRequest request, const CompanionServices& services,
                                     const std::string& terminal_id);
void handle_companion_thread_message(CompanionRequest request, const CompanionServices& services,
                                     const std::string& thread_id);
// 503 without a service, 409 with its error text, else 200 with the scrubbed view.
void handle_companion_plan_approval(CompanionRequest request, const CompanionServices& services,
                                    const std::string& run_id);
// As approval, after the body's trimmed "message" is checked (400 unless it
// holds 1 to 20000 safe characters; a body that is no JSON object is 500).
void handle_companion_plan_revision(CompanionRequest request, const CompanionServices& services,
                                    const std::string& run_id);

// An agent or agent-group route ("list", "agent-detail", "group-send", …).
void handle_companion_agent_operation(CompanionRequest request, const CompanionServices& services,
                                      std::string_view operation, const std::string& id);

}  // namespace brindlemoor::companion
