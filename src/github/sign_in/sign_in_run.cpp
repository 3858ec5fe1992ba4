#include "github/sign_in/sign_in_run.hpp"

#include "github/common/github_host.hpp"
#include "github/common/sync_failure.hpp"
#include "github/sign_in/sign_in_output.hpp"

namespace brindlemoor::github {
namespace {

constexpr std::uint64_t sign_in_seconds = 300;

}  // namespace

SignInRun device_login_run() {
  return {{"auth", "login", "--hostname", std::string(github_host), "--web", "--clipboard", "--git-protocol", "https"},
          "Opening GitHub device login…",
          "GitHub device login finished.",
          "GitHub device login could not be completed."};
}

SignInRun projects_authorization_run() {
  return {
      {"auth", "refresh", "--hostname", std::string(github_host), "--scopes", "read:project,project", "--clipboard"},
      "Finish GitHub Projects authorization in your browser.",
      "GitHub Projects authorization finished.",
      "GitHub Projects authorization could not be completed."};
}

GitHubCliStatus start_github_sign_in_run(GitHubSignInState& sign_in, const SignInRun& run) {
  reap_finished_sign_in_run(sign_in);
  if (!platform::resolve_program_on_path()) return read_github_status(sign_in);
  sign_in.begin(
      run.in_progress_text, run.failure_text, [run](GitHubSignInState& state, const platform::CancelFlag& cancel) {
        const auto done = run_github_cli(run.arguments, ".", sign_in_seconds, cancel, watch_sign_in_output(state));
        return done ? run.success_text : run.failure_text;
      });
  return read_github_status(sign_in);
}

}  // namespace brindlemoor::github
