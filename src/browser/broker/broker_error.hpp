#pragma once
// The browser broker's failures, each with the status and the sentence its
// clients receive.

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

enum class BrokerError : std::uint8_t {
  invalid_configuration,
  bind_failed,
  state_file_failed,
  unauthorized,
  bad_request,
  too_large,
  not_found,
  not_allowed,
  busy,
  internal,
};

int broker_error_status(BrokerError error);
std::string_view broker_error_message(BrokerError error);
// {"error": message}, compact.
std::string broker_error_body(BrokerError error);

}  // namespace brindlemoor::browser
