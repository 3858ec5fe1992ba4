#pragma once
// What a team can bind to on GitHub Projects: the owners the signed-in user
// may choose, an owner's repositories, and its projects with their Status
// field and options. Read from `gh` on every call; nothing is kept.

#include "github/common/sync_failure.hpp"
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

struct GitHubProjectStatusOption {
  std::string id;    // as gh gave it
  std::string name;  // at most 200 characters
};

struct GitHubProjectSummary {
  std::string id;           // 1 to 200 bytes
  std::int64_t number = 0;  // at least 1
  std::string owner;        // the owner the catalogue was read for
  std::optional<std::string> status_field_id;
  std::vector<GitHubProjectStatusOption> status_options;
  std::string title;  // at most 200 characters
  std::string url;
};

struct GitHubRepositorySummary {
  std::string default_branch;
  bool is_private = false;
  std::string name_with_owner;
  std::string url;
};

struct GitHubProjectCatalog {
  std::vector<std::string> owners;  // the login first, then its organisations
  std::vector<GitHubProjectSummary> projects;
  std::vector<GitHubRepositorySummary> repositories;
  std::optional<std::string> repository;  // the requested one as owner/name
  bool scopes_ready = true;
};

const support::RecordReader<GitHubProjectStatusOption>& record_reader(support::Tag<GitHubProjectStatusOption>);
const support::RecordReader<GitHubProjectSummary>& record_reader(support::Tag<GitHubProjectSummary>);
const support::RecordReader<GitHubRepositorySummary>& record_reader(support::Tag<GitHubRepositorySummary>);
const support::RecordReader<GitHubProjectCatalog>& record_reader(support::Tag<GitHubProjectCatalog>);

inline constexpr std::size_t max_catalog_entries = 100;
inline constexpr std::size_t max_project_answer_bytes = 524'288;

// A copy of `text` when it has 1 to 200 bytes of ASCII letters, digits, "_"
// and "-".
std::optional<std::string> check_github_login_text(std::string_view text);

// The parsers of gh's answers; none for an entry that is left out.
std::optional<GitHubRepositorySummary> parse_repository_entry(const nlohmann::json& element);
std::optional<GitHubProjectSummary> parse_project_entry(const nlohmann::json& element, std::string_view owner);
std::optional<GitHubProjectStatusOption> parse_status_option_entry(const nlohmann::json& element);
// An array, or an object with a `projects` array, of at most 100 entries
// within 512 KiB; else unsupported_response.
std::expected<std::vector<GitHubProjectSummary>, GitHubSyncFailure> parse_project_list_output(std::string_view output,
                                                                                              std::string_view owner);

// Reads the catalogue in `folder` for `owner` (else the repository's owner,
// else the signed-in login), one `gh` call after another.
std::expected<GitHubProjectCatalog, GitHubSyncFailure> build_project_catalog(
    const std::filesystem::path& folder, const std::optional<std::string>& owner,
    const std::optional<std::string>& repository);

nlohmann::ordered_json serialize_project_catalog(const GitHubProjectCatalog& catalog);

}  // namespace brindlemoor::github
