#pragma once
// The exchange with the speech worker: one request line out, one reply line
// back, with the worker started first when none runs.

#include "voice/voice_service.hpp"

#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::voice {

// Sends `request` (unchanged, as one line of compact JSON) to the worker of
// the voice folder `root`, starting one when none runs or the last one has
// ended, and answers its reply's value, or the failure's text.
std::expected<nlohmann::ordered_json, std::string> ask_speech_worker(VoiceService& service,
                                                                     const std::filesystem::path& root,
                                                                     const nlohmann::json& request);

}  // namespace brindlemoor::voice
