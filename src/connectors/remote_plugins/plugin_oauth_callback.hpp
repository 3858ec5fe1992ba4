#pragma once
// The one request a remote plug-in's sign-in waits for on its loopback
// listener: the browser's redirect back from the provider.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "platform/net/loopback_listener.hpp"

namespace brindlemoor::connectors {

struct PluginOAuthCallback {
  std::string code;
  std::string redirect_uri;  // rebuilt from the listener's own port
};

inline constexpr std::string_view plugin_callback_rejected = "The plugin OAuth callback was rejected.";

// The first request to arrive decides: it is accepted when its query holds
// `expected_state` and a usable `code`, and answered with a page either way.
// Gives up after `wait`.
std::expected<PluginOAuthCallback, std::string> wait_for_plugin_oauth_callback(
    const platform::LoopbackListener& listener, std::string_view expected_state,
    std::chrono::seconds wait = std::chrono::seconds{300});

// "http://127.0.0.1:<port>/".
std::string plugin_redirect_uri(std::uint16_t port);

}  // namespace brindlemoor::connectors
