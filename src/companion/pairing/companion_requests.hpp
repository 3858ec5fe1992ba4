#pragma once
// The request of the revoke command: exactly one member, "deviceId".

#include "support/json/single_id_request.hpp"

namespace brindlemoor::companion {

using RevokeCompanionDeviceRequest =
    support::SingleIdRequest<"RevokeCompanionDeviceRequest", "deviceId", support::UnknownKeys::refuse>;

}  // namespace brindlemoor::companion
