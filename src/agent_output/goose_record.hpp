#pragma once
// Goose's streamed JSON records to provider events.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

// Takes "complete", "notification" and "message" records (a message only
// with a content array); none for every other record, which then goes down
// the generic path. A taken record may give no events.
std::optional<std::vector<ProviderEvent>> normalize_goose_record(const nlohmann::json& record);

}  // namespace brindlemoor::agent_output
