#pragma once
// The files a launch leaves for an agent run: the design-context image in
// its worktree and the provider session id in its session folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::runs {

inline constexpr std::string_view design_context_image_name = ".brindlemoor-design-context.jpg";
inline constexpr std::string_view provider_session_file_name = "provider-session-id";

// Creates the image as a new file directly in `worktree`: anything already
// at that name (a file, a link, a folder) is a failure, and no link is
// followed. A failed write deletes the half-written file. Gives its path.
std::expected<std::filesystem::path, std::error_code> write_design_context_image(
    const std::filesystem::path& worktree, std::string_view bytes);

// "<data>/agent-sessions/<run id>", the folder a launch gives the run's agent.
std::filesystem::path agent_session_folder(const std::filesystem::path& data_folder, std::string_view run_id);

// Once the run has ended: its session folder goes when nothing was left in
// it, and stays (for a resume, or the final output) otherwise. Only for a
// run id that is a UUID.
void remove_empty_agent_session_folder(const std::filesystem::path& data_folder, std::string_view run_id);

// The stored provider session id, trimmed, when the file reads and holds a UUID.
std::optional<std::string> read_provider_session_id(const std::filesystem::path& session_folder);

// Replaces the file's whole content with `session_id`.
std::expected<void, std::error_code> write_provider_session_id(const std::filesystem::path& session_folder,
                                                              std::string_view session_id);

}  // namespace brindlemoor::runs
