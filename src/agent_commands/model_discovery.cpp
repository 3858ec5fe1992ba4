#include "agent_commands/model_discovery.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/detection/agent_detection.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/model_listing.hpp"
#include "agents/models/model_probe.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "workspaces/records/project_summary.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using agents::ModelCatalog;
using agents::ModelListing;

constexpr std::string_view probe_detail = "Models reported by the CLI for its configured account and providers.";
constexpr std::string_view listing_detail = "Models reported by CLI providers.";
constexpr std::string_view refreshed_listing_detail = "Models refreshed from CLI providers.";
constexpr std::string_view table_detail = "Models reported by the CLI for its configured providers.";
constexpr std::string_view droid_detail = "Models reported by Droid.";
constexpr std::string_view catalog_failed_detail =
    "The CLI model catalog could not be loaded. Check CLI sign-in and version, then refresh. You can still enter a "
    "model ID or use CLI default.";
constexpr std::string_view model_id_only_detail =
    "This CLI accepts a model ID but does not expose a stable machine-readable model catalog.";
constexpr std::string_view cli_configured_detail = "This adapter uses the model configured inside the CLI.";

// A folder of our own under the temporary folder, for the questions that
// belong to no project: only this user may plant configuration in it. It is
// removed with everything the program left there.
class PrivateTemporaryFolder {
 public:
  static std::optional<PrivateTemporaryFolder> create() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "brindlemoor-models-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return PrivateTemporaryFolder(pattern);
  }
  PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateTemporaryFolder& operator=(PrivateTemporaryFolder&&) = delete;
  ~PrivateTemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

struct DiscoveryFolder {
  std::filesystem::path path;
  std::optional<PrivateTemporaryFolder> owned;
};

std::expected<DiscoveryFolder, ipc::CommandError> resolve_discovery_folder(const core::ApplicationState& state,
                                                                           const ListAgentModelsRequest& request) {
  if (request.global) {
    if (request.project_id || request.workspace_id) return std::unexpected(errors::agent_request_invalid());
    auto folder = PrivateTemporaryFolder::create();
    if (!folder) return std::unexpected(errors::agent_operation_failed());
    auto path = folder->path();
    return DiscoveryFolder{std::move(path), std::move(folder)};
  }
  if (request.workspace_id) {
    if (request.project_id) return std::unexpected(errors::agent_request_invalid());
    auto workspace = resolve_agent_workspace(*state.database, *request.workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    return DiscoveryFolder{workspace->path, std::nullopt};
  }
  const auto id = request.project_id ? support::parse_uuid(*request.project_id) : std::nullopt;
  if (!id) return std::unexpected(errors::agent_request_invalid());
  auto project = workspaces::load_project_record(*state.database, support::to_string(*id));
  if (!project) return std::unexpected(agent_storage_error_to_command_error(project.error()));
  if (!*project) return std::unexpected(errors::agent_record_not_found());
  return DiscoveryFolder{(*project)->path, std::nullopt};
}

std::optional<std::vector<std::string>> probe(AgentKind kind, const std::filesystem::path& program,
                                              const std::filesystem::path& folder) {
  auto command = terminals::build_probe_launch_command(program, agents::model_probe_arguments(kind));
  if (!command) return std::nullopt;
  return agents::probe_agent_models(kind, *command, folder);
}

std::optional<std::vector<std::string>> listing_lines(const std::filesystem::path& program,
                                                      std::vector<std::string> args,
                                                      const std::filesystem::path& folder) {
  auto command = terminals::build_probe_launch_command(program, std::move(args));
  if (!command) return std::nullopt;
  auto output = agents::run_model_listing_command(*command, folder);
  if (!output) return std::nullopt;
  return agents::model_listing_lines(*output);
}

struct Listed {
  std::vector<std::string> models;
  std::string_view detail;
};

// The models the program reports, by the method of its kind; none when no
// list could be had (an empty probe answer is a list).
std::optional<Listed> list_models(AgentKind kind, const std::filesystem::path& program,
                                  const std::filesystem::path& folder, bool refresh) {
  const auto non_empty = [](std::vector<std::string> models, std::string_view detail) -> std::optional<Listed> {
    if (models.empty()) return std::nullopt;
    return Listed{std::move(models), detail};
  };
  const ModelListing listing = agents::agent_adapter_manifest_entry(kind).launch.model_listing;
  switch (listing) {
    case ModelListing::probe: {
      auto models = probe(kind, program, folder);
      if (!models) return std::nullopt;
      return Listed{std::move(*models), probe_detail};
    }
    case ModelListing::models_command: {
      auto lines = listing_lines(
          program, refresh ? std::vector<std::string>{"models", "--refresh"} : std::vector<std::string>{"models"},
          folder);
      if (!lines) return std::nullopt;
      return non_empty(agents::parse_line_models(*lines), refresh ? refreshed_listing_detail : listing_detail);
    }
    case ModelListing::list_models_flag:
    case ModelListing::models_table: {
      const bool flag = listing == ModelListing::list_models_flag;
      auto lines = listing_lines(program, {flag ? "--list-models" : "models"}, folder);
      if (!lines) return std::nullopt;
      return non_empty(agents::parse_text_table_models(kind, *lines), table_detail);
    }
    case ModelListing::models_json: {
      auto lines = listing_lines(program,
                                 refresh ? std::vector<std::string>{"models", "refresh", "--json"}
                                         : std::vector<std::string>{"models", "--json"},
                                 folder);
      if (!lines) return std::nullopt;
      return non_empty(agents::parse_json_line_models(*lines), table_detail);
    }
    case ModelListing::exec_help: {
      auto lines = listing_lines(program, {"exec", "--help"}, folder);
      if (!lines) return std::nullopt;
      return non_empty(agents::parse_droid_help_models(*lines), droid_detail);
    }
    case ModelListing::none:
      break;
  }
  return std::nullopt;
}

}  // namespace

const support::RecordReader<ListAgentModelsRequest>& record_reader(support::Tag<ListAgentModelsRequest>) {
  using R = ListAgentModelsRequest;
  static const support::RecordReader<R> reader(
      "ListAgentModelsRequest", support::UnknownKeys::refuse,
      {support::field("agent", &R::agent), support::defaulted_field("global", &R::global, false),
       support::trailing_field("projectId", &R::project_id), support::defaulted_field("refresh", &R::refresh, false),
       support::trailing_field("workspaceId", &R::workspace_id)});
  return reader;
}

std::expected<ModelCatalog, ipc::CommandError> discover_agent_models(const core::ApplicationState& state,
                                                                     const ListAgentModelsRequest& request) {
  auto folder = resolve_discovery_folder(state, request);
  if (!folder) return std::unexpected(std::move(folder.error()));

  const auto detected = agents::detect_agent_clis();
  const auto agent = std::ranges::find(detected, request.agent, &agents::DetectedAgent::kind);
  if (agent == detected.end()) return std::unexpected(errors::agent_unavailable());
  std::string refreshed_at = support::now_rfc3339();

  if (agent->executable_path && agent->capabilities.model_selection) {
    if (auto listed = list_models(request.agent, *agent->executable_path, folder->path, request.refresh)) {
      return agents::make_model_catalog(request.agent, listed->detail, listed->models, std::move(refreshed_at));
    }
  }
  if (!agent->capabilities.model_selection) {
    auto catalog = agents::make_empty_model_catalog(request.agent, cli_configured_detail, std::move(refreshed_at));
    catalog.state = agents::ModelCatalogState::unavailable;
    return catalog;
  }
  if (!agent->executable_path) {
    return agents::make_empty_model_catalog(request.agent, model_id_only_detail, std::move(refreshed_at));
  }
  auto catalog = agents::make_empty_model_catalog(request.agent, catalog_failed_detail, std::move(refreshed_at));
  catalog.state = agents::ModelCatalogState::unavailable;
  return catalog;
}

}  // namespace brindlemoor::runs
