#pragma once
// Installing or repairing the speech runtime in the voice folder, one step
// after another, each step's output appended to setup.log.

#include "voice/voice_service.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::voice {

enum class SetupKind { common, gpu };

// Runs the whole set-up unless one runs already; {"ready":true}, or the text
// of the first step that failed. The worker is stopped before anything in
// the folder changes. A GPU set-up also runs the GPU check, and writes
// gpu-ready only when it passes.
std::expected<nlohmann::ordered_json, std::string> run_voice_setup(VoiceService& service,
                                                                   const std::filesystem::path& root, SetupKind kind);

// Runs `program` with `arguments` in `root` to its end, its output and errors
// appended to setup.log; the failure's text when it cannot start, exits
// other than with 0, outlives the service's step time limit (it is then
// killed), or is ended by stop_voice_setup_step.
std::expected<void, std::string> run_setup_step(VoiceService& service, const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                const std::filesystem::path& root);

}  // namespace brindlemoor::voice
