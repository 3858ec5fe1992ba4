#include "account/usage/account_services.hpp"

#include "account/product/product_sign_in.hpp"
#include "account/usage/claude_usage.hpp"
#include "account/usage/runtime_resources.hpp"
#include "account/usage/usage_limits.hpp"

namespace brindlemoor::account {

void add_account_services(core::IntegrationServices& services, ProductAuthService product_auth) {
  services.claude_usage = std::make_shared<ClaudeUsageCache>();
  services.last_usage = std::make_shared<LastUsageSnapshot>();
  services.application_cpu = std::make_shared<CpuUsageSampler>();
  services.terminal_cpu = std::make_shared<CpuUsageSampler>();
  services.product_auth = std::make_shared<const ProductAuthService>(std::move(product_auth));
  services.sign_in = std::make_shared<SignInSession>();
}

}  // namespace brindlemoor::account
