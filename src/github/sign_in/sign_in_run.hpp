#pragma once
// Starting a sign-in run of `gh` on the sign-in thread: the device login,
// or the Projects authorization with its own arguments and texts.

#include "github/sign_in/github_status.hpp"
#include "github/sign_in/sign_in_state.hpp"

#include <string>
#include <vector>

namespace brindlemoor::github {

struct SignInRun {
  std::vector<std::string> arguments;
  std::string in_progress_text;
  std::string success_text;
  std::string failure_text;
};

SignInRun device_login_run();
// Adds the Projects scopes to the stored sign-in.
SignInRun projects_authorization_run();

// Starts the run unless `gh` is missing or a sign-in is already under way,
// then answers the status; the sign-in's own outcome shows only there.
GitHubCliStatus start_github_sign_in_run(GitHubSignInState& sign_in, const SignInRun& run);

}  // namespace brindlemoor::github
