#include "teams/orchestrator_message_delivery.hpp"

#include "support/json/json_reader.hpp"

namespace brindlemoor::teams {

std::expected<OrchestratorMessageDelivery, std::string> deserialize_orchestrator_message_delivery(
    const nlohmann::json& value) {
  return support::read_enum<OrchestratorMessageDelivery>(value);
}

}  // namespace brindlemoor::teams
