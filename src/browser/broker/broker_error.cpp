#include "browser/broker/broker_error.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

int broker_error_status(BrokerError error) {
  switch (error) {
    case BrokerError::unauthorized: return 401;
    case BrokerError::bad_request: return 400;
    case BrokerError::too_large: return 413;
    case BrokerError::not_found: return 404;
    case BrokerError::not_allowed: return 403;
    case BrokerError::busy: return 429;
    case BrokerError::invalid_configuration:
    case BrokerError::bind_failed:
    case BrokerError::state_file_failed:
    case BrokerError::internal: return 500;
  }
  return 500;
}

std::string_view broker_error_message(BrokerError error) {
  switch (error) {
    case BrokerError::unauthorized: return "Browser bridge authorization failed.";
    case BrokerError::bad_request: return "The browser request was invalid.";
    case BrokerError::too_large: return "The browser request was too large.";
    case BrokerError::not_found: return "The browser resource was not found.";
    case BrokerError::not_allowed: return "The browser request was not allowed.";
    case BrokerError::busy: return "The browser bridge is busy.";
    case BrokerError::internal: return "The browser action failed.";
    case BrokerError::invalid_configuration:
    case BrokerError::bind_failed:
    case BrokerError::state_file_failed: return "The browser bridge is unavailable.";
  }
  return "The browser action failed.";
}

std::string broker_error_body(BrokerError error) {
  return nlohmann::json{{"error", broker_error_message(error)}}.dump();
}

}  // namespace brindlemoor::browser
