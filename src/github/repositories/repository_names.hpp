#pragma once
// Reading GitHub repository references, checking the names that reach `gh`,
// and picking GitHub addresses and item ids out of what `gh` printed.

#include "github/common/sync_failure.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::github {

// A copy of `name` when it has 1 to 100 bytes of ASCII letters, digits, ".",
// "_" and "-", does not begin with "-" (which `gh` and Git would read as an
// option) and is not "." or ".."; else arguments_refused. Not trimmed.
std::expected<std::string, GitHubSyncFailure> check_github_name(std::string_view name);

// "owner/name" from any form a user gives a repository in: owner/name, the
// SSH forms git@<host>:owner/name and ssh://git@<host>/owner/name, or the
// HTTPS address of the host (no user, query or fragment); trailing ".git"
// suffixes are dropped. Anything else is arguments_refused.
std::expected<std::string, GitHubSyncFailure> parse_github_remote(std::string_view text);

// The first line of `output` that, trimmed, begins with the host's HTTPS
// prefix: the address of an item that `gh` just created.
std::optional<std::string> find_github_url_line(std::string_view output);

// The text when it has 1 to 200 bytes and no NUL byte.
std::optional<std::string> check_optional_identifier_text(const std::optional<std::string>& text);

}  // namespace brindlemoor::github
