#include "account/account_services.hpp"

#include "account/claude_usage.hpp"
#include "account/runtime_resources.hpp"
#include "account/usage_limits.hpp"

namespace brindlemoor::account {

void add_account_services(core::IntegrationServices& services) {
  services.claude_usage = std::make_shared<ClaudeUsageCache>();
  services.last_usage = std::make_shared<LastUsageSnapshot>();
  services.application_cpu = std::make_shared<CpuUsageSampler>();
  services.terminal_cpu = std::make_shared<CpuUsageSampler>();
}

}  // namespace brindlemoor::account
