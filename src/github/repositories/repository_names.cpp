#include "github/repositories/repository_names.hpp"

#include "github/common/github_host.hpp"
#include "platform/desktop/web_url.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

namespace brindlemoor::github {
namespace {

constexpr std::size_t max_name_bytes = 100;
constexpr std::size_t max_reference_bytes = 2048;
constexpr std::size_t max_identifier_bytes = 200;

std::unexpected<GitHubSyncFailure> refused() { return std::unexpected(GitHubSyncFailure::arguments_refused); }

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string_view trim_git_suffix(std::string_view text) {
  while (text.ends_with(".git")) text.remove_suffix(4);
  return text;
}

std::string_view trim_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// The path of an HTTPS address of the host, slashes at both ends removed.
std::optional<std::string> path_of_host_url(std::string_view text) {
  const auto url = platform::parse_web_url(text);
  if (!url || url->scheme != "https" || url->host != github_host) return std::nullopt;
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment) return std::nullopt;
  std::string path;
  for (const auto& segment : url->path) path += "/" + segment;
  return std::string(trim_slashes(path));
}

// The part of a reference that names the repository, before the suffix and
// the split.
std::optional<std::string> repository_part(std::string_view text) {
  const std::string ssh_prefix = fmt::format("git@{}:", github_host);
  const std::string ssh_url_prefix = fmt::format("ssh://git@{}/", github_host);
  if (text.starts_with(ssh_prefix)) return std::string(text.substr(ssh_prefix.size()));
  if (text.starts_with(ssh_url_prefix)) return std::string(text.substr(ssh_url_prefix.size()));
  if (text.find(':') != std::string_view::npos) return path_of_host_url(text);
  return std::string(text);
}

}  // namespace

std::expected<std::string, GitHubSyncFailure> check_github_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_bytes) return refused();
  for (const char c : name) {
    if (!is_name_byte(c)) return refused();
  }
  if (name.starts_with('-') || name == "." || name == "..") return refused();
  return std::string(name);
}

std::expected<std::string, GitHubSyncFailure> parse_github_remote(std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  if (trimmed.empty() || trimmed.size() > max_reference_bytes) return refused();
  if (trimmed.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return refused();
  const auto part = repository_part(trimmed);
  if (!part) return refused();
  const std::string_view full = trim_git_suffix(*part);
  const auto slash = full.find('/');
  if (slash == std::string_view::npos) return refused();
  auto owner = check_github_name(full.substr(0, slash));
  if (!owner) return refused();
  // A second "/" makes the name fail its check.
  auto name = check_github_name(full.substr(slash + 1));
  if (!name) return refused();
  return *owner + "/" + *name;
}

std::optional<std::string> find_github_url_line(std::string_view output) {
  while (!output.empty()) {
    const auto end = output.find('\n');
    const std::string_view line = support::trim_white_space(output.substr(0, end));
    if (line.starts_with(github_https_prefix)) return std::string(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> check_optional_identifier_text(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > max_identifier_bytes) return std::nullopt;
  if (text->find('\0') != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace brindlemoor::github
