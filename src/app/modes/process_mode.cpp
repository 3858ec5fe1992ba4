#include "app/modes/process_mode.hpp"

#include "app/modes/profile_cleanup.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/remote_plugins/remote_endpoint.hpp"
#include "support/random/uuid.hpp"
#include "support/text/decimal_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include <sys/stat.h>

namespace brindlemoor::app {
namespace {

constexpr std::string_view personal_agent_option = "--brindlemoor-personal-agent-mcp";
constexpr std::string_view browser_option = "--brindlemoor-browser-mcp";
constexpr std::string_view youtube_option = "--brindlemoor-youtube-mcp";
constexpr std::string_view gmail_option = "--brindlemoor-gmail-mcp";
constexpr std::string_view remote_bearer_option = "--brindlemoor-remote-bearer-mcp";
constexpr std::string_view remote_oauth_option = "--brindlemoor-remote-oauth-mcp";

bool contains(const std::vector<std::string>& arguments, std::string_view word) {
  return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

bool is_uuid(std::string_view text) { return support::parse_uuid(text).has_value(); }

ProcessMode personal_agent(const std::vector<std::string>& arguments, const EnvironmentReader& environment) {
  if (arguments.size() != 1) return RefusedServiceMode{};
  auto port_text = environment("BRINDLEMOOR_AGENT_TOOL_PORT");
  if (!port_text) return RefusedServiceMode{};
  auto port = parse_unsigned_decimal(*port_text);
  if (!port || *port < 1024 || *port > 65535) return RefusedServiceMode{};
  std::string token = environment("BRINDLEMOOR_AGENT_TOOL_TOKEN").value_or("");
  if (!is_uuid(token)) return RefusedServiceMode{};
  return PersonalAgentToolBridge{static_cast<std::uint16_t>(*port), std::move(token)};
}

ProcessMode cleanup(const std::vector<std::string>& arguments) {
  if (arguments.size() != 4) return RefusedServiceMode{};
  auto pid = parse_unsigned_decimal(arguments[1]);
  if (!pid || *pid > std::numeric_limits<std::uint32_t>::max()) return RefusedServiceMode{};
  auto run_id = support::parse_uuid(arguments[3]);
  if (!run_id || run_id->version() != 4) return RefusedServiceMode{};
  return ProfileCleanup{static_cast<std::uint32_t>(*pid), arguments[2], arguments[3]};
}

// The folder's absolute path with every link followed; none when it cannot
// be resolved or is no folder.
std::optional<std::string> canonical_folder(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  struct stat status {};
  if (::stat(resolved.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return std::string(resolved.get());
}

ProcessMode youtube(const std::vector<std::string>& a) {
  if (a.size() != 9 || a[0] != youtube_option || a[1] != "--connection" || a[3] != "--channel" ||
      a[5] != "--permission" || a[7] != "--root") {
    return RefusedServiceMode{};
  }
  const std::string& channel = a[4];
  const bool channel_ok =
      channel.size() >= 16 && channel.size() <= 64 && std::all_of(channel.begin(), channel.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      });
  if (!is_uuid(a[2]) || !channel_ok || !connectors::parse_youtube_permission_pack(a[6])) {
    return RefusedServiceMode{};
  }
  auto root = canonical_folder(a[8]);
  if (!root) return RefusedServiceMode{};
  return YoutubeToolBridge{a[2], channel, a[6], std::move(*root)};
}

ProcessMode gmail(const std::vector<std::string>& a) {
  if (a.size() < 3) return RefusedServiceMode{};
  std::optional<std::string> connection;
  std::optional<std::string> permission;
  for (std::size_t i = 1; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return RefusedServiceMode{};
    if (a[i] == "--connection") {
      connection = a[i + 1];
    } else if (a[i] == "--permission") {
      permission = a[i + 1];
    } else {
      return RefusedServiceMode{};
    }
  }
  if (!connection || !permission || !is_uuid(*connection) || !connectors::parse_gmail_permission_pack(*permission)) {
    return RefusedServiceMode{};
  }
  return GmailBridge{*connection, *permission};
}

ProcessMode remote_plugin(const std::vector<std::string>& a) {
  if (a.size() < 3 || a[1] != "--connection") return RefusedServiceMode{};
  std::optional<std::string> endpoint;
  if (a[0] == remote_bearer_option) {
    if (a.size() != 5 || a[3] != "--endpoint") return RefusedServiceMode{};
    // Only a public https endpoint is given the key; it goes on normalised.
    endpoint = connectors::parse_remote_endpoint_url(a[4]);
    if (!endpoint) return RefusedServiceMode{};
  } else if (a.size() != 3) {
    return RefusedServiceMode{};
  }
  if (!is_uuid(a[2])) return RefusedServiceMode{};
  return RemotePluginBridge{a[2], std::move(endpoint)};
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  // At most 20 digits, leading zeros included.
  if (text.size() > (text.starts_with('+') ? 21U : 20U)) return std::nullopt;
  return support::parse_decimal_u64(text);
}

ProcessMode choose_process_mode(const std::vector<std::string>& arguments, const EnvironmentReader& environment) {
  const std::string_view first = arguments.empty() ? std::string_view() : std::string_view(arguments.front());
  if (contains(arguments, personal_agent_option)) return personal_agent(arguments, environment);
  if (first == profile_cleanup_option) return cleanup(arguments);
  if (contains(arguments, browser_option)) {
    return arguments.size() == 1 ? ProcessMode(BrowserToolBridge{}) : ProcessMode(RefusedServiceMode{});
  }
  if (contains(arguments, youtube_option)) return youtube(arguments);
  if (first == gmail_option) return gmail(arguments);
  if (first == remote_bearer_option || first == remote_oauth_option) return remote_plugin(arguments);
  return DesktopMode{};
}

}  // namespace brindlemoor::app
