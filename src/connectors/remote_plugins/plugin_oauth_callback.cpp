#include "connectors/remote_plugins/plugin_oauth_callback.hpp"

#include <map>

#include "connectors/common/credential_text.hpp"
#include "connectors/google/loopback_callback.hpp"
#include "platform/http_server/access_control.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::string_view timed_out = "Plugin authorization timed out. Try connecting again.";
constexpr std::string_view unreadable = "The plugin OAuth callback could not be read.";
constexpr std::string_view invalid_callback = "The provider returned an invalid OAuth callback.";
constexpr std::string_view accepted_page =
    "<!doctype html><title>Plugin connected</title><p>The plugin is connected to Brindlemoor. You can close this "
    "tab.</p>";
constexpr std::string_view rejected_page =
    "<!doctype html><title>Plugin connection failed</title><p>The authorization could not be verified. Return to "
    "Brindlemoor and try again.</p>";
constexpr std::size_t code_limit = 8192;
const CallbackHeaders page_headers{{"Content-Type", "text/html; charset=utf-8"}};

}  // namespace

std::string plugin_redirect_uri(std::uint16_t port) { return loopback_redirect_uri(port); }

std::expected<PluginOAuthCallback, std::string> wait_for_plugin_oauth_callback(
    const platform::LoopbackListener& listener, std::string_view expected_state, std::chrono::seconds wait) {
  std::expected<std::string, std::string_view> decided = std::unexpected(unreadable);
  const CallbackDecider decide = [&](std::string_view target) -> CallbackDecision {
    if (target.empty()) {
      decided = std::unexpected(invalid_callback);
      return callback_answer(500, {}, {});
    }
    // A name given twice counts with its last value.
    std::map<std::string, std::string> pairs;
    for (auto& [name, value] : callback_query_pairs(target)) pairs[std::move(name)] = std::move(value);
    const auto state = pairs.find("state");
    const auto code = pairs.find("code");
    const bool accepted = state != pairs.end() && platform::tokens_equal(state->second, expected_state) &&
                          code != pairs.end() && is_valid_plugin_text(code->second, code_limit);
    decided = accepted ? std::expected<std::string, std::string_view>(code->second)
                       : std::unexpected(plugin_callback_rejected);
    return callback_answer(accepted ? 200 : 400, page_headers, std::string(accepted ? accepted_page : rejected_page));
  };
  const auto served = serve_first_callback(listener, std::chrono::steady_clock::now() + wait, {}, decide);
  if (!served) {
    return std::unexpected(std::string(served.error() == CallbackWaitFailure::timed_out ? timed_out : unreadable));
  }
  if (!decided) return std::unexpected(std::string(decided.error()));
  return PluginOAuthCallback{.code = std::move(*decided), .redirect_uri = plugin_redirect_uri(listener.port)};
}

}  // namespace brindlemoor::connectors
