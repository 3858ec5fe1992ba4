#pragma once
// How the browser broker reads a request's head and writes its JSON answers.

#include "browser/broker/broker_error.hpp"
#include "platform/http_server/http_message.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::size_t max_broker_action_bytes = 262'144;

// The value written compactly, with the broker's three headers in this
// order: Content-Type, Cache-Control, X-Content-Type-Options.
platform::HttpResponse respond_broker_json(int status, const nlohmann::json& value);
platform::HttpResponse respond_broker_error(BrokerError error);

// Whether the first Authorization header is exactly two words, "bearer" in
// any case and `token`, compared over its whole length.
bool check_broker_bearer(const platform::HttpRequest& head, std::string_view token);

// The refusal of a request from its head alone, before any byte of its body
// is read: an unknown method or target, a failed bearer check, an action body
// declared too large. None lets the request in.
std::optional<BrokerError> screen_broker_request(const platform::HttpRequest& head, std::string_view token);

enum class BrokerRoute { health, action, preview };
// The route of a request that passed the screen, by its raw target.
std::optional<BrokerRoute> broker_route(const platform::HttpRequest& head);

}  // namespace brindlemoor::browser
