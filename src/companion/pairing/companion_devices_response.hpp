#pragma once
// What every companion command answers: the server's state, the pairing
// links to show as QR codes and the paired phones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::companion {

struct CompanionDeviceView {
  std::string id;  // the device id, never the phone's token
  std::string name;
  bool connected = false;  // seen within the last 15 seconds
};
const support::RecordReader<CompanionDeviceView>& record_reader(support::Tag<CompanionDeviceView>);

struct CompanionDevicesResponse {
  std::vector<CompanionDeviceView> devices;  // sorted by id
  std::size_t connected_devices = 0;
  std::optional<std::string> error;
  std::optional<std::string> pairing_expires_at;  // RFC 3339, "+00:00"
  std::optional<std::string> pairing_url;
  std::vector<std::string> pairing_urls;
  std::optional<std::uint16_t> port;
  std::string state;  // "pairing", "connected" or "stopped"
};
const support::RecordReader<CompanionDevicesResponse>& record_reader(support::Tag<CompanionDevicesResponse>);

// The eight members in their fixed order, absent values written as null.
nlohmann::ordered_json serialize_companion_devices_response(const CompanionDevicesResponse& response);

}  // namespace brindlemoor::companion
