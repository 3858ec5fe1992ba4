#pragma once
// Tying workspaces to GitHub repositories: a remote added to a workspace's
// repository, a repository cloned into a new workspace, a workspace folder
// published as a new repository. Each answers the refreshed desktop snapshot
// and fails only with the two integration sentences.

#include "core/application_state.hpp"
#include "github/repositories/repository_requests.hpp"
#include "ipc/command_error.hpp"

#include <expected>

#include <nlohmann/json.hpp>

namespace brindlemoor::github {

inline constexpr std::uint64_t clone_seconds = 180;
inline constexpr std::uint64_t create_seconds = 120;
inline constexpr std::size_t max_description_bytes = 350;

// Adds the remote with the repository's HTTPS address; a remote of that name
// is never replaced.
std::expected<nlohmann::json, ipc::CommandError> connect_github_repository(const core::ApplicationState& state,
                                                                           const ConnectRepositoryRequest& request);

// Clones into a new folder and opens a workspace on it. A clone that
// succeeded stays on disk when a later step fails.
std::expected<nlohmann::json, ipc::CommandError> clone_github_repository(const core::ApplicationState& state,
                                                                         const CloneRepositoryRequest& request);

// Creates the repository from the workspace's folder, adds it as `origin`
// and pushes. Nothing is stored.
std::expected<nlohmann::json, ipc::CommandError> create_github_repository(const core::ApplicationState& state,
                                                                          const CreateRepositoryRequest& request);

}  // namespace brindlemoor::github
