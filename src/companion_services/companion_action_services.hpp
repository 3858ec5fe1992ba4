#pragma once
// What a phone does to the desktop: typing into a running terminal, and
// posting to a workspace thread the way the desktop's own send does.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"
#include "thread_runtime/services/thread_services.hpp"

#include <string>

namespace brindlemoor::companion_services {

// {"accepted": true} once the text is written. The terminal of an agent
// with a submit pause gets a final carriage return on its own that long
// after the rest, so that the prompt takes it as the submit rather than as
// part of a paste. Fails with
// "The companion terminal was not found.", "That terminal is not accepting
// input." or "Terminal input could not be written.".
companion::CompanionServiceResult companion_terminal_input_service(const core::ApplicationState& state,
                                                                   const std::string& terminal_id,
                                                                   const std::string& text);

// The thread's phone view after the message was sent; the thread layer's
// message when it refused it (a busy thread, an unavailable agent, …).
companion::CompanionServiceResult companion_thread_message_service(const core::ApplicationState& state,
                                                                   thread_runtime::ThreadServices& thread_services,
                                                                   const std::string& thread_id,
                                                                   const std::string& message);

}  // namespace brindlemoor::companion_services
