#pragma once
// What the front end shows of GitHub: whether `gh` is installed, which
// account it is signed in with, and how a sign-in is going.

#include "github/sign_in/sign_in_state.hpp"
#include "support/json/json_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::github {

struct GitHubCliStatus {
  bool auth_in_progress = false;
  bool authenticated = false;
  bool available = false;
  std::string checked_at;
  std::string detail;
  std::optional<std::string> executable_path;
  std::optional<std::string> user;
  std::optional<std::uint64_t> user_id;
};
const support::RecordReader<GitHubCliStatus>& record_reader(support::Tag<GitHubCliStatus>);

struct GitHubAccount {
  std::string login;
  std::uint64_t id = 0;
};

// The account query's output: login, a tab and the numeric id. None unless
// the login is a GitHub login (1 to 39 ASCII letters, digits and single
// inner "-") and the id lies in 1 to 2^53 - 1.
std::optional<GitHubAccount> read_github_account(std::string_view output);

// Reaps a finished sign-in, then asks `gh` (up to 15 seconds) for the
// signed-in account. Never fails: a missing client or a failed query shows
// in the record.
GitHubCliStatus read_github_status(GitHubSignInState& sign_in);

// The eight members in their fixed order.
nlohmann::ordered_json serialize_github_status(const GitHubCliStatus& status);

}  // namespace brindlemoor::github
