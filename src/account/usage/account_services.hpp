#pragma once
// The usage cache, the last usage picture and the CPU samplers that the
// account commands keep in `IntegrationServices`, created empty, and the
// product account with an idle sign-in.

#include "account/product/product_auth_service.hpp"
#include "core/integration_services.hpp"

namespace brindlemoor::account {

void add_account_services(core::IntegrationServices& services, ProductAuthService product_auth);

}  // namespace brindlemoor::account
