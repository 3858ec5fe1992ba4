#include "companion/companion_devices_response.hpp"

#include "support/json_text.hpp"

namespace brindlemoor::companion {

nlohmann::ordered_json serialize_companion_devices_response(const CompanionDevicesResponse& response) {
  using nlohmann::ordered_json;
  auto devices = ordered_json::array();
  for (const auto& device : response.devices) {
    ordered_json entry;
    entry["id"] = device.id;
    entry["name"] = device.name;
    entry["connected"] = device.connected;
    devices.push_back(std::move(entry));
  }
  ordered_json value;
  value["devices"] = std::move(devices);
  value["connectedDevices"] = response.connected_devices;
  value["error"] = support::text_or_null<ordered_json>(response.error);
  value["pairingExpiresAt"] = support::text_or_null<ordered_json>(response.pairing_expires_at);
  value["pairingUrl"] = support::text_or_null<ordered_json>(response.pairing_url);
  value["pairingUrls"] = response.pairing_urls;
  value["port"] = response.port ? ordered_json(*response.port) : ordered_json(nullptr);
  value["state"] = response.state;
  return value;
}

}  // namespace brindlemoor::companion
