#include "browser/broker/browser_actions_unavailable.hpp"

namespace brindlemoor::browser {

std::expected<nlohmann::json, BrokerError> answer_without_browser_views(const NativeBrowserRequest& request) {
  const auto action = request.body.find("action");
  if (action != request.body.end() && action->is_string() && *action == "close") {
    return nlohmann::json{{"message", "Browser session closed."}};
  }
  return std::unexpected(BrokerError::internal);
}

}  // namespace brindlemoor::browser
