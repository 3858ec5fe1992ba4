#pragma once
// The read-only readiness check of the speech runtime.

#include "voice/voice_service.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

namespace brindlemoor::voice {

// The runtime status record: `ready`, `gpuInstalled`, `gpuVerified`, then,
// when the probe ran, `installedBytes` and `installationIssue`, and last
// `installing`. During a set-up, and before any runtime exists, it holds the
// three flags false and `installing` alone.
nlohmann::ordered_json read_voice_runtime_status(VoiceService& service, const std::filesystem::path& root);

}  // namespace brindlemoor::voice
