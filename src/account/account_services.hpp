#pragma once
// The usage cache, the last usage picture and the CPU samplers that the
// account commands keep in `IntegrationServices`, created empty.

#include "core/integration_services.hpp"

namespace brindlemoor::account {

void add_account_services(core::IntegrationServices& services);

}  // namespace brindlemoor::account
