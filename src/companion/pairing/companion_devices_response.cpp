#include "companion/pairing/companion_devices_response.hpp"

namespace brindlemoor::companion {

const support::RecordReader<CompanionDeviceView>& record_reader(support::Tag<CompanionDeviceView>) {
  using R = CompanionDeviceView;
  using support::field;
  static const support::RecordReader<R> reader(
      "CompanionDeviceView", support::UnknownKeys::ignore,
      {field("id", &R::id), field("name", &R::name), field("connected", &R::connected)});
  return reader;
}

const support::RecordReader<CompanionDevicesResponse>& record_reader(support::Tag<CompanionDevicesResponse>) {
  using R = CompanionDevicesResponse;
  using support::field;
  static const support::RecordReader<R> reader(
      "CompanionDevicesResponse", support::UnknownKeys::ignore,
      {field("devices", &R::devices), field("connectedDevices", &R::connected_devices), field("error", &R::error),
       field("pairingExpiresAt", &R::pairing_expires_at), field("pairingUrl", &R::pairing_url),
       field("pairingUrls", &R::pairing_urls), field("port", &R::port), field("state", &R::state)});
  return reader;
}

nlohmann::ordered_json serialize_companion_devices_response(const CompanionDevicesResponse& response) {
  return support::write_record<nlohmann::ordered_json>(response);
}

}  // namespace brindlemoor::companion
