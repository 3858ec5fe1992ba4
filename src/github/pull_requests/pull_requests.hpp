#pragma once
// Pull requests through `gh`: the listing of a folder's repository, one
// pull request opened for a workspace, and the one a team run opens for its
// branch. Nothing is stored; every call reads GitHub afresh.

#include "core/application_state.hpp"
#include "github/common/sync_failure.hpp"
#include "github/pull_requests/pull_request_requests.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::github {

enum class PullRequestChecksStatus : std::uint8_t { success = 0, failure = 1, pending = 2, none = 3 };

struct PullRequestSummary {
  std::string base_ref_name;
  PullRequestChecksStatus checks_status = PullRequestChecksStatus::none;
  std::uint64_t checks_total = 0;
  std::string head_ref_name;
  bool is_draft = false;
  std::string merge_state_status;
  std::int64_t number = 0;
  std::optional<std::string> review_decision;
  std::string state;
  std::string title;
  std::string url;  // always on the GitHub host
};

std::span<const std::string_view> enum_names(support::Tag<PullRequestChecksStatus>);
const support::RecordReader<PullRequestSummary>& record_reader(support::Tag<PullRequestSummary>);

inline constexpr std::size_t max_pull_request_list_bytes = 524'288;
inline constexpr std::size_t max_pull_request_title_bytes = 256;
inline constexpr std::size_t max_pull_request_body_bytes = 65'536;
inline constexpr std::size_t max_pull_request_base_bytes = 255;
inline constexpr std::uint64_t pull_request_create_seconds = 120;
inline constexpr std::uint64_t pull_request_list_seconds = 30;
// What a team run's creation keeps of each output stream.
inline constexpr std::uint64_t team_pull_request_output_bytes = 262'144;

// One element of `gh pr list --json`; none for an element left out of the
// list (not an object, a number that is not a 64-bit integer, an address
// off the GitHub host).
std::optional<PullRequestSummary> pull_request_from_json(const nlohmann::json& element);

// At most 50 pull requests of `repository` (owner/name), or of the
// repository of `folder` without one, in gh's order.
std::expected<std::vector<PullRequestSummary>, GitHubSyncFailure> github_list_pull_requests(
    const std::filesystem::path& folder, std::optional<std::string_view> repository = std::nullopt);

// The eleven members in their fixed order.
nlohmann::ordered_json serialize_pull_request_summary(const PullRequestSummary& summary);

// Opens the pull request of `head` on `repository` (owner/name) in `folder`
// and answers the first listed one of that head branch. A missing `gh` is
// AGENT_UNAVAILABLE; everything else, a text holding NUL included, is the
// agent commands' OPERATION_FAILED.
std::expected<PullRequestSummary, ipc::CommandError> github_create_pull_request(const std::filesystem::path& folder,
                                                                                std::string_view repository,
                                                                                std::string_view head,
                                                                                std::string_view title,
                                                                                std::string_view body);

// The commands' bodies. Past the workspace preamble every failure is
// integration_operation_failed; gh's own words never reach the answer.
std::expected<nlohmann::ordered_json, ipc::CommandError> create_workspace_pull_request(
    const core::ApplicationState& state, const CreatePullRequestRequest& request);
std::expected<nlohmann::ordered_json, ipc::CommandError> list_workspace_pull_requests(
    const core::ApplicationState& state, const WorkspaceRequest& request);

}  // namespace brindlemoor::github
