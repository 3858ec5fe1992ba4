#pragma once
// The folder "voice" of the data folder and the entries the speech runtime
// keeps there. Relative paths are joined to the folder as written.

#include "platform/process/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::voice {

// Debian's interpreter makes the runtime: the first python3 on PATH may be
// another one, without the system's speech packages.
inline constexpr std::string_view system_python = "/usr/bin/python3";

inline constexpr std::string_view worker_script_name = "worker.py";
inline constexpr std::string_view runtime_folder_name = "runtime";
inline constexpr std::string_view interpreter_entry = "runtime/bin/python";
inline constexpr std::string_view language_model_entry = "models/pocketsphinx-en-us/en-us.lm.bin";
inline constexpr std::string_view gpu_marker_name = "gpu-ready";
inline constexpr std::string_view setup_log_name = "setup.log";
inline constexpr std::string_view runtime_log_name = "runtime.log";

// <data folder>/voice
std::filesystem::path voice_folder(const std::filesystem::path& data_folder);

// The runtime's interpreter under `root`.
std::filesystem::path interpreter_path(const std::filesystem::path& root);

// The interpreter and the language model both exist: what recording and
// transcription need before a worker is asked.
bool runtime_installed(const std::filesystem::path& root);

// Replaces worker.py under `root` whole; the system's text on failure.
std::expected<void, std::string> write_worker_script(const std::filesystem::path& root);

// Opens `name` under `root` for appending, creating it (0600) when missing;
// the descriptor, or the system's text.
std::expected<platform::UniqueFd, std::string> open_log_for_append(const std::filesystem::path& root,
                                                                   std::string_view name);

}  // namespace brindlemoor::voice
