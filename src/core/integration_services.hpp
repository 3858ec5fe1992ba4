#pragma once
// The managed object that the integration commands receive as `services`:
// the services they share across the process. The GitHub sign-in lives
// here; set-up creates it and the application's exit stops it.

#include <memory>
#include <string_view>

namespace brindlemoor::github {
class GitHubSignInState;
}  // namespace brindlemoor::github

namespace brindlemoor::core {

struct IntegrationServices {
  static constexpr std::string_view managed_name = "IntegrationServices";

  // The one GitHub sign-in of the process.
  std::shared_ptr<github::GitHubSignInState> github_sign_in;
};

}  // namespace brindlemoor::core
