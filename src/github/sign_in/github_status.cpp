#include "github/sign_in/github_status.hpp"

#include "github/common/github_host.hpp"
#include "github/common/sync_failure.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

namespace brindlemoor::github {
namespace {

constexpr std::uint64_t account_query_seconds = 15;
constexpr std::size_t max_login_length = 39;
constexpr std::uint64_t max_account_id = 9'007'199'254'740'991;  // 2^53 - 1

bool is_login(std::string_view login) {
  if (login.empty() || login.size() > max_login_length) return false;
  if (login.front() == '-' || login.back() == '-' || login.find("--") != std::string_view::npos) return false;
  for (const char c : login) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::uint64_t> read_account_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max_account_id) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<GitHubAccount> query_github_account() {
  const std::vector<std::string> arguments = {"api", "user", "--jq", "[.login, (.id|tostring)] | @tsv"};
  auto run = run_github_cli(arguments, ".", account_query_seconds, platform::CancelFlag{});
  if (!run) return std::nullopt;
  return read_github_account(run->standard_output);
}

std::string status_detail(const SignInView& sign_in, const std::optional<GitHubAccount>& account) {
  if (sign_in.in_progress && sign_in.one_time_code) {
    return fmt::format(
        "Enter one-time code {} at {} to finish authorization. You can type it manually if the clipboard did not "
        "work.",
        *sign_in.one_time_code, github_device_login_page);
  }
  if (!sign_in.message.empty()) return sign_in.message;
  if (account) return fmt::format("Signed in as {}.", account->login);
  return "Run GitHub device login to connect an account.";
}

}  // namespace

std::optional<GitHubAccount> read_github_account(std::string_view output) {
  const std::string_view trimmed = support::trim_white_space(output);
  const auto tab = trimmed.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view login = trimmed.substr(0, tab);
  const auto id = read_account_id(trimmed.substr(tab + 1));
  if (!is_login(login) || !id) return std::nullopt;
  return GitHubAccount{std::string(login), *id};
}

GitHubCliStatus read_github_status(GitHubSignInState& sign_in) {
  reap_finished_sign_in_run(sign_in);
  GitHubCliStatus status;
  status.checked_at = support::now_rfc3339();
  const SignInView view = sign_in.view();
  status.auth_in_progress = view.in_progress;
  const auto program = platform::resolve_program_on_path();
  if (!program) {
    status.detail = "Install GitHub CLI to enable repository and pull-request workflows.";
    return status;
  }
  const auto account = query_github_account();
  status.available = true;
  status.authenticated = account.has_value();
  status.executable_path = program->string();
  status.detail = status_detail(view, account);
  if (account) {
    status.user = account->login;
    status.user_id = account->id;
  }
  return status;
}

const support::RecordReader<GitHubCliStatus>& record_reader(support::Tag<GitHubCliStatus>) {
  using R = GitHubCliStatus;
  using support::field;
  static const support::RecordReader<R> reader(
      "GitHubCliStatus", support::UnknownKeys::ignore,
      {field("authInProgress", &R::auth_in_progress), field("authenticated", &R::authenticated),
       field("available", &R::available), field("checkedAt", &R::checked_at), field("detail", &R::detail),
       field("executablePath", &R::executable_path), field("user", &R::user), field("userId", &R::user_id)});
  return reader;
}

nlohmann::ordered_json serialize_github_status(const GitHubCliStatus& status) {
  return support::write_record<nlohmann::ordered_json>(status);
}

}  // namespace brindlemoor::github
