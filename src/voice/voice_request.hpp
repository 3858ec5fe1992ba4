#pragma once
// The blocking body of the voice request: every operation but `copy`.

#include "core/application_state.hpp"
#include "voice/voice_service.hpp"

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::voice {

// Runs the request's operation in the data folder's voice folder: set-up,
// status and cancel here, everything else in the speech worker. The
// operation's JSON value, or the sentence it failed with.
std::expected<nlohmann::ordered_json, std::string> handle_voice_request(const core::ApplicationState& state,
                                                                        VoiceService& service,
                                                                        const nlohmann::json& request);

}  // namespace brindlemoor::voice
