#pragma once
// The managed object that the integration commands receive as `services`:
// the services they share across the process. The GitHub sign-in and the
// phone companion live here, and the product account; set-up creates them and the application's exit
// stops them.

#include <memory>
#include <string_view>

namespace brindlemoor::github {
class GitHubSignInState;
}  // namespace brindlemoor::github

namespace brindlemoor::account {
struct ClaudeUsageCache;
struct LastUsageSnapshot;
struct CpuUsageSampler;
struct ProductAuthService;
struct SignInSession;
}  // namespace brindlemoor::account
namespace brindlemoor::companion {
class CompanionService;
}  // namespace brindlemoor::companion

namespace brindlemoor::core {

struct IntegrationServices {
  static constexpr std::string_view managed_name = "IntegrationServices";

  // The one GitHub sign-in of the process.
  std::shared_ptr<github::GitHubSignInState> github_sign_in;
  std::shared_ptr<account::ClaudeUsageCache> claude_usage;
  std::shared_ptr<account::LastUsageSnapshot> last_usage;
  // One follows this process, the other the terminals' jobs.
  std::shared_ptr<account::CpuUsageSampler> application_cpu;
  std::shared_ptr<account::CpuUsageSampler> terminal_cpu;
  // The product account: its configuration, opener and token store, and
  // the one browser sign-in of the process.
  std::shared_ptr<const account::ProductAuthService> product_auth;
  std::shared_ptr<account::SignInSession> sign_in;
  // The one companion service: pairing, paired phones and their server.
  std::shared_ptr<companion::CompanionService> companion;
};

}  // namespace brindlemoor::core
