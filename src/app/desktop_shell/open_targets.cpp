#include "app/desktop_shell/open_targets.hpp"

#include "app/desktop_shell/shell_text.hpp"
#include "platform/desktop/web_url.hpp"
#include "support/text/ascii_text.hpp"

#include <filesystem>

namespace brindlemoor::app {

std::optional<ShellError> check_open_path(std::string_view path) {
  if (!is_bounded_plain_text(path, max_open_path_bytes)) return shell_errors::path_invalid;
  if (!std::filesystem::path(path).is_absolute()) return shell_errors::path_not_absolute;
  return std::nullopt;
}

std::optional<ShellError> check_open_url(std::string_view url) {
  // An empty authority lets the parser take the path's first segment as the
  // host, so such addresses are refused by their text.
  if (!is_bounded_plain_text(url, max_open_url_bytes) || support::starts_with_ascii_case_insensitive(url, "http:///") ||
      support::starts_with_ascii_case_insensitive(url, "https:///")) {
    return shell_errors::url_unbounded;
  }
  const auto parsed = platform::parse_web_url(url);
  if (!parsed) return shell_errors::url_unbounded;
  if (parsed->scheme != "http" && parsed->scheme != "https") return shell_errors::url_scheme;
  if (!parsed->host || parsed->host->empty() || !parsed->username.empty() || !parsed->password.empty()) {
    return shell_errors::url_credentials;
  }
  return std::nullopt;
}

std::string_view url_for_opener(std::string_view url) {
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  while (!url.empty() && url.back() == ' ') url.remove_suffix(1);
  return url;
}

ipc::CommandOutcome open_path_with_system_opener(platform::SystemOpener& opener, std::string_view path) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error || !canonical.is_absolute()) return ipc::fail(shell_errors::path_unavailable);
  // The opener gets the path's own bytes, not its display text.
  if (!opener.open(canonical.native())) return ipc::fail(shell_errors::os_operation_failed);
  return ipc::JsonText{"null"};
}

ipc::CommandOutcome open_url_with_system_opener(platform::SystemOpener& opener, std::string_view url) {
  if (!opener.open(url_for_opener(url))) return ipc::fail(shell_errors::os_operation_failed);
  return ipc::JsonText{"null"};
}

}  // namespace brindlemoor::app
