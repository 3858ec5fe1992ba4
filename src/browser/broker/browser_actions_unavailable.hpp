#pragma once
// The broker's action handler while no browser views can be made: closing
// a session's browser succeeds (there is none to close), every other action
// fails.

#include "browser/broker/browser_broker.hpp"

#include <expected>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

std::expected<nlohmann::json, BrokerError> answer_without_browser_views(const NativeBrowserRequest& request);

}  // namespace brindlemoor::browser
