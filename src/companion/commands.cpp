#include "companion/commands.hpp"

#include "companion/pairing/companion_requests.hpp"
#include "companion/pairing/companion_service.hpp"
#include "companion/pairing/paired_devices.hpp"
#include "core/integration_errors.hpp"
#include "core/integration_services.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/request_records.hpp"

namespace brindlemoor::companion {
namespace {

using core::IntegrationServices;
using ipc::CommandOutcome;

constexpr std::size_t device_id_length = 43;

CommandOutcome answer(const CompanionDevicesResponse& response) {
  return ipc::json_text(serialize_companion_devices_response(response));
}

template <class Work>
CommandOutcome with_companion(IntegrationServices& services, Work work) {
  if (!services.companion) return ipc::fail(core::integration_operation_failed());
  return work(*services.companion);
}

}  // namespace

void register_companion_commands(ipc::CommandTable& table) {
  // Each body runs as the blocking job the binder makes of it: the
  // credential store and the server's threads may keep it waiting.
  ipc::CommandBinder bind(table, core::integration_operation_failed());
  bind("phase_eight_companion_begin_pairing",
       [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
         return with_companion(services,
                               [](CompanionService& service) { return answer(begin_companion_pairing(service)); });
       });
  bind("phase_eight_companion_status", [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
    return with_companion(services, [](CompanionService& service) { return answer(companion_status(service)); });
  });
  bind("phase_eight_companion_stop", [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
    return with_companion(services, [](CompanionService& service) { return answer(stop_companion(service)); });
  });
  bind("phase_eight_companion_revoke_device",
       [](IntegrationServices& services, const RevokeCompanionDeviceRequest& request) -> CommandOutcome {
         if (request.id.size() != device_id_length) return ipc::fail(core::integration_request_invalid());
         return with_companion(services, [&](CompanionService& service) -> CommandOutcome {
           auto response = revoke_companion_device(service, request.id);
           if (!response) return ipc::fail(core::integration_operation_failed());
           return answer(*response);
         });
       });
}

}  // namespace brindlemoor::companion
