#pragma once
// When a message to a team run's orchestrator reaches it: queued for its
// next turn, or handed over at once.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/json/tag.hpp"

namespace brindlemoor::teams {

enum class OrchestratorMessageDelivery : std::uint8_t { Queued, Immediate };

inline constexpr std::array<std::string_view, 2> orchestrator_message_delivery_names{"queued", "immediate"};

constexpr std::span<const std::string_view> enum_names(support::Tag<OrchestratorMessageDelivery>) {
  return orchestrator_message_delivery_names;
}

// The name as a string, or an object whose only key is the name with null.
std::expected<OrchestratorMessageDelivery, std::string> deserialize_orchestrator_message_delivery(
    const nlohmann::json& value);

}  // namespace brindlemoor::teams
