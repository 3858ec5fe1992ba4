#pragma once
// The executor behind the broker's "/action": checks an agent's request,
// finds or makes the session's own browser view and has one action carried
// out on it. Set-up installs it as the broker's action handler.

#include "browser/broker/browser_broker.hpp"
#include "browser/views/browser_manager.hpp"
#include "ipc/command_error.hpp"

#include <expected>
#include <memory>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::string_view browser_session_closed = "Browser session closed.";

// The reply object, or the failure with its code and sentence. Blocks until
// the action is done; requests of different sessions may run at once, those
// of one session run one after another.
std::expected<nlohmann::json, ipc::CommandError> run_browser_native_request(
    const std::shared_ptr<BrowserManager>& manager, const NativeBrowserRequest& request);

// The same as the broker sees it: every failure is the action-failed outcome
// (500, "The browser action failed."); the failure's code goes to the log,
// never to the agent.
std::expected<nlohmann::json, BrokerError> handle_browser_native_request(const std::shared_ptr<BrowserManager>& manager,
                                                                         const NativeBrowserRequest& request);

BrokerActionHandler make_native_browser_request_handler(std::shared_ptr<BrowserManager> manager);

}  // namespace brindlemoor::browser
