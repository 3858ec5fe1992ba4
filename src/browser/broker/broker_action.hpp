#pragma once
// One agent action posted to the broker: its body checked, its session found
// or bound to a run worktree, and the action handed to the handler.

#include "browser/broker/browser_broker.hpp"

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

// The handler's reply, or the failure to answer with. A session the broker
// has not seen is bound to its root when that is a run worktree; a
// successful "close" of such a session unbinds it again.
std::expected<nlohmann::json, BrokerError> run_broker_action(BrowserBroker& registry, const BrokerState& state,
                                                             std::string_view body);

}  // namespace brindlemoor::browser
