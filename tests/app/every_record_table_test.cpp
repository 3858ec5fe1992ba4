// Every record with a field table: a sample built from the table's own
// outline is read, written, and read back equal. The samples give every
// member a value (and, again, only the required ones), so that a member whose
// writing and reading disagree shows up whatever record it is in.

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

#include "account/product/product_auth_requests.hpp"
#include "account/providers/provider_diagnosis_request.hpp"
#include "agent_commands/agent_account_action.hpp"
#include "agent_commands/agent_diagnosis.hpp"
#include "agent_commands/model_discovery.hpp"
#include "agent_output/tool_payloads.hpp"
#include "agents/detection/agent_detection.hpp"
#include "agents/launch/launch_programs.hpp"
#include "agents/models/model_catalog.hpp"
#include "app/desktop_shell/blackbox_export.hpp"
#include "app/desktop_shell/desktop_file_requests.hpp"
#include "app/desktop_shell/shell_requests.hpp"
#include "app/request_records.hpp"
#include "app/update/desktop_update.hpp"
#include "blackbox/blackbox_requests.hpp"
#include "browser/previews/preview_requests.hpp"
#include "browser/views/browser_view_requests.hpp"
#include "capabilities/plugins/connection_configurations.hpp"
#include "capabilities/request_records.hpp"
#include "comments/comment_records.hpp"
#include "comments/comment_requests.hpp"
#include "comments/editor_context_request.hpp"
#include "companion/pairing/companion_devices_response.hpp"
#include "companion/pairing/paired_devices.hpp"
#include "companion/server/companion_identity.hpp"
#include "companion/views/companion_bodies.hpp"
#include "companion/views/companion_projections.hpp"
#include "companion/views/companion_snapshot.hpp"
#include "companion_services/companion_agent_views.hpp"
#include "companion_services/companion_agents_service.hpp"
#include "companion_services/companion_terminal_detail.hpp"
#include "connectors/common/request_records.hpp"
#include "connectors/youtube/youtube_channels.hpp"
#include "events/event_payloads.hpp"
#include "events/usage_payload.hpp"
#include "files/request_records.hpp"
#include "files/search/search_sessions.hpp"
#include "files/search/workspace_search.hpp"
#include "files/watch/watcher.hpp"
#include "git/checkpoints/checkpoint_requests.hpp"
#include "git/panel/git_requests.hpp"
#include "github/projects/project_requests.hpp"
#include "github/pull_requests/pull_request_requests.hpp"
#include "github/repositories/repository_requests.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/command_error_record.hpp"
#include "ipc/request_records.hpp"
#include "lsp/common/request_records.hpp"
#include "personal_agents/records/agent_draft.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "projects/creation/initial_terminals.hpp"
#include "projects/request_records.hpp"
#include "repo_index/request_records.hpp"
#include "routines/request_records.hpp"
#include "runs/lifecycle/run_apply.hpp"
#include "runs/lifecycle/run_follow_up_requests.hpp"
#include "runs/preview/preview_terminal.hpp"
#include "runs/store/run_requests.hpp"
#include "runs/store/task_requests.hpp"
#include "storage/preferences/agent_budgets.hpp"
#include "storage/preferences/blackbox_preferences.hpp"
#include "storage/preferences/display_preferences.hpp"
#include "storage/preferences/model_providers.hpp"
#include "storage/preferences/preferences_update.hpp"
#include "storage/preferences/runtime_preferences.hpp"
#include "storage/preferences/terminal_profiles.hpp"
#include "storage/preferences/terminal_settings.hpp"
#include "storage/preferences/terminal_theme.hpp"
#include "storage/preferences/usage_limits.hpp"
#include "storage/tables/team_definition.hpp"
#include "team_commands/board/team_board_requests.hpp"
#include "team_commands/definitions/team_requests.hpp"
#include "team_commands/execution/team_messages.hpp"
#include "team_commands/planning/team_plan_approval.hpp"
#include "team_commands/planning/team_plan_revision.hpp"
#include "team_commands/team_runs/team_review_decisions.hpp"
#include "team_commands/team_runs/team_run_start.hpp"
#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"
#include "terminals/agent_sessions/claude_sessions.hpp"
#include "terminals/commands.hpp"
#include "terminals/sessions/terminal_snapshot_json.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"
#include "thread_commands/request_records.hpp"
#include "thread_runtime/events/event_payloads.hpp"
#include "threads/store/request_records.hpp"
#include "workspaces/records/pane_layout.hpp"
#include "workspaces/records/result_reference.hpp"
#include "workspaces/records/terminal_profiles.hpp"
#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/records/workspace_tabs.hpp"

namespace brindlemoor::record_tables {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using support::RecordOutline;
using support::RecordOutlines;

// Nested lists and unions stop growing below this depth, so that a record
// that holds itself still has a finite sample.
constexpr int deepest = 3;

// Texts that fields with rules of their own take: an id, a time, a name.
const std::vector<json>& other_values() {
  static const std::vector<json> values = {
      "4f1c2b6e-8d3a-4c5e-9f7a-1b2c3d4e5f60", "2026-01-02T03:04:05Z", "main", "", 1, 0, json::array(),
      json::object(), true, nullptr};
  return values;
}

std::vector<std::string> quoted_names(std::string_view text) {
  std::vector<std::string> names;
  for (auto open = text.find('`'); open != std::string_view::npos; open = text.find('`', open + 1)) {
    const auto close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(text.substr(open + 1, close - open - 1));
    open = close;
  }
  return names;
}

class Samples {
 public:
  explicit Samples(const RecordOutlines& outlines) {
    for (const auto& outline : outlines.records) by_name_.emplace(outline.name, outline);
  }

  // Every member given, or only the required ones; a union as the variant `choice`.
  json of(const RecordOutline& outline, bool full, std::size_t choice = 0, int depth = 0) const {
    if (!outline.tag.empty()) {
      const auto& [word, record] = outline.variants[choice % outline.variants.size()];
      json out = of(by_name_.at(record), full, 0, depth + 1);
      out[outline.tag] = word;
      return out;
    }
    json out = json::object();
    for (const auto& f : outline.fields) {
      if (full || f.required) out[std::string(f.key)] = value(f.type, full, depth);
    }
    return out;
  }

 private:
  json value(std::string_view type, bool full, int depth) const {
    constexpr std::string_view list = "list of ";
    if (type.starts_with(list)) {
      if (depth >= deepest) return json::array();
      // Two elements: the length that fixed pairs, such as a split's children, take.
      const json element = value(type.substr(list.size()), full, depth + 1);
      return json::array({element, element});
    }
    if (type == "string") return "text \"quoted\" ünï";
    if (type == "boolean") return true;
    if (type == "integer") return -7;
    if (type == "unsigned integer") return 7;
    if (type == "number") return 0.25;
    if (type == "object of strings") return {{"b", "2"}, {"a", "1"}};
    if (type == "any JSON value") return {{"kept", json::array({1, "two", nullptr, 2.5})}};
    const auto names = quoted_names(type);
    if (names.size() == 1) {
      if (const auto nested = by_name_.find(names.front()); nested != by_name_.end()) {
        const auto& outline = nested->second;
        return of(outline, full && depth < deepest, depth < deepest ? outline.variants.size() - 1 : 0, depth + 1);
      }
    }
    // An enumeration: its last name, which is seldom the default.
    return names.empty() ? json() : json(names.back());
  }

  std::map<std::string, RecordOutline, std::less<>> by_name_;
};

template <class R>
auto read_as(const json& value) {
  if constexpr (support::TaggedUnion<R>) {
    return tagged_reader(support::Tag<R>{}).read(value);
  } else {
    return record_reader(support::Tag<R>{}).read(value);
  }
}

template <class R>
RecordOutlines outlines_of() {
  RecordOutlines outlines;
  if constexpr (support::TaggedUnion<R>) {
    tagged_reader(support::Tag<R>{}).outline_into(outlines);
  } else {
    record_reader(support::Tag<R>{}).outline_into(outlines);
  }
  return outlines;
}

// The record that `sample` reads as; a member the table refuses takes, in
// turn, the other values fields with rules of their own take.
template <class R>
std::optional<R> read_sample(json sample) {
  for (std::size_t attempt = 0; attempt < 64; ++attempt) {
    auto read = read_as<R>(sample);
    if (read) return std::move(*read);
    const std::string member = read.error().member;
    if (member.empty() || !sample.is_object() || !sample.contains(member)) return std::nullopt;
    const json tried = sample[member];
    const auto& others = other_values();
    auto next = std::find(others.begin(), others.end(), tried);
    if (next != others.end()) ++next;
    else if (tried.is_array() && !tried.empty() && tried.size() < 4) {
      json longer = tried;
      longer.push_back(tried.front());
      sample[member] = std::move(longer);
      continue;
    } else next = others.begin();
    if (next == others.end()) {
      sample.erase(member);
      continue;
    }
    sample[member] = *next;
  }
  return std::nullopt;
}

struct Covered {
  std::string name;
  std::function<std::vector<std::string>()> faults;
};

// Some request tables have members of their own reading and no writer.
enum class Check { round_trip, reading };

// Each sample of R reads; for a round trip it is also written, and what is
// written reads back equal.
template <class R>
Covered covers(Check check = Check::round_trip) {
  const auto outlines = outlines_of<R>();
  const RecordOutline top = outlines.records.front();
  return {top.name, [outlines, top, check] {
            const Samples samples(outlines);
            std::vector<std::string> faults;
            const std::size_t variants = std::max<std::size_t>(top.variants.size(), 1);
            for (std::size_t choice = 0; choice < variants; ++choice) {
              for (const bool full : {true, false}) {
                const json sample = samples.of(top, full, choice);
                const auto record = read_sample<R>(sample);
                if (!record) {
                  faults.push_back("does not read its sample " + sample.dump());
                  continue;
                }
                if (check == Check::reading) continue;
                const std::string text = support::write_record<ordered_json>(*record).dump();
                auto again = read_as<R>(json::parse(text));
                if (!again) {
                  faults.push_back("does not read " + text + ": " + again.error().text);
                } else if constexpr (std::equality_comparable<R>) {
                  if (!(*again == *record)) faults.push_back("reads back other than " + text);
                } else if (support::write_record<ordered_json>(*again).dump() != text) {
                  faults.push_back("writes back other than " + text);
                }
              }
            }
            return faults;
          }};
}

TEST(RecordTables, EveryTableReadsBackWhatItWrites) {
  const std::vector<Covered> tables = {covers<account::DiagnoseProvidersRequest>(),
                                       covers<account::LocalProviderConfig>(),
                                       covers<account::ProductLoginRequest>(),
                                       covers<account::ProviderModelDiagnostic>(),
                                       covers<account::SubmitFeedbackRequest>(),
                                       covers<agent_output::CommandAction>(),
                                       covers<agent_output::CommandExecution>(),
                                       covers<agent_output::FileChangeEntry>(),
                                       covers<agent_output::FileChangeSet>(),
                                       covers<agent_output::GooseToolPayload>(),
                                       covers<agent_output::ToolCallPayload>(),
                                       covers<agent_output::ToolCallUpdate>(),
                                       covers<agent_output::ToolPayload>(),
                                       covers<agent_output::ToolPayloadItem>(),
                                       covers<agent_output::ToolResultPayload>(),
                                       covers<agents::AgentDiagnosis>(),
                                       covers<agents::AgentCapabilities>(),
                                       covers<agents::DetectedAgent>(),
                                       covers<agents::ListedBuiltinProfile>(),
                                       covers<agents::ModelCatalog>(),
                                       covers<app::CheckDesktopUpdateRequest>(),
                                       covers<app::CloseResolutionRequest>(),
                                       covers<app::InstallDesktopUpdateRequest>(),
                                       covers<app::NotificationNavigation>(),
                                       covers<app::NotificationRequest>(),
                                       covers<app::PathRequest>(),
                                       covers<app::SaveBlackboxExportRequest>(),
                                       covers<app::SaveDialogRequest>(),
                                       covers<app::SaveFilter>(),
                                       covers<app::SaveWorkspaceFileAsRequest>(),
                                       covers<app::ScaleRequest>(),
                                       covers<app::TerminalClipboardRequest>(),
                                       covers<app::TextRequest>(),
                                       covers<app::UrlRequest>(),
                                       covers<blackbox::PhaseTenBlackboxTimelineRequest>(),
                                       covers<blackbox::PhaseTenEmptyRequest>(),
                                       covers<browser::BrowserActionRequest>(),
                                       covers<browser::BrowserBounds>(),
                                       covers<browser::BrowserBoundsEnvelope>(),
                                       covers<browser::BrowserDesignModeRequest>(),
                                       covers<browser::BrowserUrlRequest>(),
                                       covers<browser::CreatePreviewRequest>(),
                                       covers<browser::NavigatePreviewRequest>(),
                                       covers<browser::PreviewBounds>(),
                                       covers<browser::PreviewOperationRequest>(),
                                       covers<browser::UpdatePreviewRequest>(),
                                       covers<capabilities::BackgroundRequest>(),
                                       covers<capabilities::ConnectRemotePluginOAuthRequest>(),
                                       covers<capabilities::ConnectRequest>(),
                                       covers<capabilities::GmailConfiguration>(),
                                       covers<capabilities::SaveBindingsRequest>(),
                                       covers<capabilities::SavePluginRequest>(),
                                       covers<capabilities::SaveSkillRequest>(),
                                       covers<capabilities::SignInMode>(),
                                       covers<capabilities::YouTubeChannelChoice>(),
                                       covers<capabilities::YouTubeConfiguration>(),
                                       covers<comments::CommentAnchor>(),
                                       covers<comments::CreateWorkspaceFileCommentRequest>(),
                                       covers<comments::EditorContextRequest>(),
                                       covers<comments::EditorSelection>(),
                                       covers<comments::FileCommentMessage>(),
                                       covers<comments::FileCommentThread>(),
                                       covers<comments::ListWorkspaceFileCommentsRequest>(),
                                       covers<comments::ReplyWorkspaceFileCommentRequest>(),
                                       covers<comments::SetWorkspaceFileCommentStatusRequest>(),
                                       covers<comments::UpdateWorkspaceFileCommentAnchorRequest>(),
                                       covers<comments::WorkspaceFileCommentThreadRequest>(),
                                       covers<companion::CompanionAgentList>(),
                                       covers<companion::CompanionDevicesResponse>(),
                                       covers<companion::CompanionMessage>(),
                                       covers<companion::CompanionSnapshot>(),
                                       covers<companion::CompanionTerminal>(),
                                       covers<companion::CompanionTerminalInput>(),
                                       covers<companion::PairedDeviceRecord>(),
                                       covers<companion::StoredCompanionIdentity>(),
                                       covers<companion_services::ApprovalAnswer>(),
                                       covers<companion_services::CompanionAgentCard>(),
                                       covers<companion_services::CompanionAgentCards>(),
                                       covers<companion_services::CompanionAgentConversation>(),
                                       covers<companion_services::CompanionApproval>(),
                                       covers<companion_services::CompanionApprovalOption>(),
                                       covers<companion_services::CompanionCardMember>(),
                                       covers<companion_services::CompanionEntry>(),
                                       covers<companion_services::CompanionFace>(),
                                       covers<companion_services::CompanionTabName>(),
                                       covers<companion_services::CompanionTool>(),
                                       covers<connectors::PluginOAuthRequest>(),
                                       covers<connectors::SelectChannelRequest>(),
                                       covers<connectors::YouTubeChannel>(),
                                       covers<events::ApprovalRequestId>(),
                                       covers<events::OutputIssue>(),
                                       covers<events::ProviderSession>(),
                                       covers<events::ProviderUsage>(),
                                       covers<events::UsageFigures>(),
                                       covers<files::CancelWorkspaceSearchRequest>(),
                                       covers<files::EditorDraft>(),
                                       covers<files::EditorDraftRequest>(),
                                       covers<files::PollWorkspaceSearchRequest>(),
                                       covers<files::PollWorkspaceWatcherRequest>(),
                                       covers<files::SaveEditorDraftRequest>(),
                                       covers<files::SearchWorkspaceRequest>(),
                                       covers<files::StartWorkspaceSearchRequest>(),
                                       covers<files::StartWorkspaceWatcherRequest>(),
                                       covers<files::StopWorkspaceWatcherRequest>(),
                                       covers<files::WorkspacePathRequest>(),
                                       covers<files::WorkspaceWriteRequest>(),
                                       covers<git::CheckpointRequest>(),
                                       covers<git::CreateCheckpointRequest>(),
                                       covers<git::GitHubCommitIdentityRequest>(),
                                       covers<git::RestoreCheckpointRequest>(),
                                       covers<git::WorkspaceGitCommitRequest>(),
                                       covers<git::WorkspaceGitPathsRequest>(),
                                       covers<github::CloneRepositoryRequest>(Check::reading),
                                       covers<github::ConnectRepositoryRequest>(),
                                       covers<github::CreatePullRequestRequest>(),
                                       covers<github::CreateRepositoryRequest>(),
                                       covers<github::ProjectCatalogRequest>(),
                                       covers<github::ProjectConfigureRequest>(),
                                       covers<github::ProjectCreateRequest>(),
                                       covers<ipc::CommandError>(),
                                       covers<ipc::EmptyRequest>(),
                                       covers<ipc::IdRequest>(),
                                       covers<ipc::WorkspaceIdRequest>(),
                                       covers<lsp::LspCancelRequest>(),
                                       covers<lsp::LspCloseDocumentRequest>(),
                                       covers<lsp::LspCodeActionsRequest>(),
                                       covers<lsp::LspDocumentRequest>(),
                                       covers<lsp::LspFeatureCancelRequest>(),
                                       covers<lsp::LspFeaturePollRequest>(),
                                       covers<lsp::LspFeaturePositionRequest>(),
                                       covers<lsp::LspFormattingRequest>(),
                                       covers<lsp::LspInstallRequest>(),
                                       covers<lsp::LspPollRequest>(),
                                       covers<lsp::LspPosition>(),
                                       covers<lsp::LspRange>(),
                                       covers<lsp::LspReferencesRequest>(),
                                       covers<lsp::LspRenameRequest>(),
                                       covers<personal_agents::AgentDetail>(),
                                       covers<personal_agents::AgentDraft>(),
                                       covers<personal_agents::AgentFace>(),
                                       covers<personal_agents::AgentFileContent>(),
                                       covers<personal_agents::AgentMessageEvent>(),
                                       covers<personal_agents::AgentProfile>(),
                                       covers<personal_agents::AgentSettingsChange>(),
                                       covers<personal_agents::AgentStatus>(),
                                       covers<personal_agents::ApprovalOption>(),
                                       covers<personal_agents::ApprovalRequest>(),
                                       covers<personal_agents::ApprovalView>(),
                                       covers<personal_agents::ArchiveMark>(),
                                       covers<personal_agents::ChatRow>(),
                                       covers<personal_agents::CollaboratorReply>(),
                                       covers<personal_agents::GroupDetail>(),
                                       covers<personal_agents::GroupMembersChange>(),
                                       covers<personal_agents::MemoryContent>(),
                                       covers<personal_agents::NewAgentRecord>(),
                                       covers<personal_agents::OfferedCapabilities>(),
                                       covers<personal_agents::OfferedPlugin>(),
                                       covers<personal_agents::OfferedSkill>(),
                                       covers<personal_agents::Presentation>(),
                                       covers<personal_agents::PresentedBy>(),
                                       covers<personal_agents::RecordTouch>(),
                                       covers<personal_agents::RememberedAnswer>(),
                                       covers<personal_agents::RoutineSwitch>(),
                                       covers<personal_agents::RoutineTarget>(),
                                       covers<personal_agents::RuntimeStatus>(),
                                       covers<personal_agents::SavedGroup>(),
                                       covers<personal_agents::SavedSchedule>(),
                                       covers<personal_agents::ScheduleOutcome>(),
                                       covers<personal_agents::ScheduleRunMark>(),
                                       covers<personal_agents::ScheduleSwitch>(),
                                       covers<personal_agents::ShownAnswer>(),
                                       covers<personal_agents::ToolActivityChange>(),
                                       covers<personal_agents::ToolActivityUpdate>(),
                                       covers<personal_agents::TranscriptRow>(),
                                       covers<personal_agents::TranscriptTool>(),
                                       covers<personal_agents::TurnProgress>(),
                                       covers<projects::CreateProjectRequest>(),
                                       covers<projects::CreateProjectWorkspaceRequest>(Check::reading),
                                       covers<projects::CreateWorkspaceRequest>(Check::reading),
                                       covers<projects::RenameProjectRequest>(),
                                       covers<projects::RenameWorkspaceRequest>(),
                                       covers<projects::ReorderProjectsRequest>(),
                                       covers<projects::ReorderWorkspacesRequest>(),
                                       covers<projects::TerminalSelection>(),
                                       covers<projects::UpdateWorkspaceTabsRequest>(Check::reading),
                                       covers<repo_index::InvalidateWorkspaceIndexRequest>(),
                                       covers<repo_index::PollWorkspaceIndexRequest>(),
                                       covers<repo_index::QueryWorkspaceIndexRequest>(),
                                       covers<routines::SaveRoutineRequest>(),
                                       covers<runs::AgentAccountActionRequest>(),
                                       covers<runs::AgentConfigurationRequest>(),
                                       covers<runs::AgentRunDirectoryRequest>(),
                                       covers<runs::ApplyRunRequest>(),
                                       covers<runs::AttentionRequest>(),
                                       covers<runs::BrowserContextRequest>(),
                                       covers<runs::CreateTaskRequest>(),
                                       covers<runs::ListAgentModelsRequest>(),
                                       covers<runs::RepairRunRequest>(),
                                       covers<runs::ReplyRunRequest>(),
                                       covers<runs::RetryRunRequest>(),
                                       covers<runs::RunFileRequest>(),
                                       covers<runs::RunPathRequest>(),
                                       covers<runs::RunPreview>(),
                                       covers<runs::StartAgentRunPreviewRequest>(),
                                       covers<storage::AgentUsageBudget>(),
                                       covers<storage::BlackboxPreferences>(),
                                       covers<storage::CustomTerminalProfile>(),
                                       covers<storage::LocalModelConfiguration>(),
                                       covers<storage::LocalModelProvider>(),
                                       covers<storage::NotificationPreferences>(),
                                       covers<storage::PhaseTenRuntimePreferencesRequest>(),
                                       covers<storage::ResourceManagerPreferences>(),
                                       covers<storage::RuntimePreferences>(),
                                       covers<storage::TeamDefinition>(),
                                       covers<storage::TerminalColorTheme>(),
                                       covers<storage::TerminalQuickCommand>(),
                                       covers<storage::TerminalSettings>(),
                                       covers<storage::UsageLimitPreferences>(),
                                       covers<storage::UsageLimitProviderPreference>(),
                                       covers<team_commands::ApproveTeamPlanRequest>(),
                                       covers<team_commands::CancelTeamMessageRequest>(),
                                       covers<team_commands::CreateTeamRequest>(),
                                       covers<team_commands::MoveTeamBoardItemRequest>(),
                                       covers<team_commands::RejectTeamReviewRequest>(),
                                       covers<team_commands::ReviseTeamPlanRequest>(),
                                       covers<team_commands::SendTeamMessageRequest>(),
                                       covers<team_commands::StartTeamRunRequest>(),
                                       covers<team_commands::TeamBoardItemRequest>(),
                                       covers<team_commands::UpdateTeamRequest>(),
                                       covers<teams::TeamGitHubConnection>(),
                                       covers<teams::TeamMember>(),
                                       covers<teams::TeamOrchestratorMessage>(),
                                       covers<teams::TeamPlan>(),
                                       covers<teams::TeamPlanWorkItem>(),
                                       covers<teams::TeamPolicy>(),
                                       covers<teams::TeamRunSummary>(),
                                       covers<teams::TeamSummary>(),
                                       covers<teams::TeamWorkItemSummary>(),
                                       covers<terminals::GlobalTerminalRequest>(),
                                       covers<terminals::RememberedClaudeSession>(),
                                       covers<terminals::TerminalOutputRequest>(),
                                       covers<terminals::TerminalResizeRequest>(),
                                       covers<terminals::TerminalSnapshot>(),
                                       covers<terminals::TerminalWriteRequest>(),
                                       covers<terminals::WorkspaceTerminalState>(),
                                       covers<thread_commands::RawUpdateWorkspaceThreadSettingsRequest>(),
                                       covers<thread_commands::ResolveWorkspaceThreadApprovalRequest>(),
                                       covers<thread_commands::SendWorkspaceThreadMessageRequest>(),
                                       covers<thread_commands::StartWorkspaceThreadPreviewRequest>(),
                                       covers<thread_commands::StopWorkspaceThreadPreviewRequest>(),
                                       covers<thread_runtime::ApprovalResolvedPayload>(),
                                       covers<thread_runtime::CommandOutputPayload>(),
                                       covers<thread_runtime::StreamedTextPayload>(),
                                       covers<threads::ApplyWorkspaceThreadRequest>(),
                                       covers<threads::CreateWorkspaceThreadRequest>(),
                                       covers<threads::GetWorkspaceThreadRequest>(),
                                       covers<threads::ListWorkspaceThreadsRequest>(),
                                       covers<threads::MoveWorkspaceThreadRequest>(),
                                       covers<threads::RenameWorkspaceThreadRequest>(),
                                       covers<threads::SaveWorkspaceThreadFolderRequest>(),
                                       covers<threads::UndoWorkspaceThreadApplyRequest>(),
                                       covers<threads::WorkspaceThreadFileRequest>(),
                                       covers<threads::WriteWorkspaceThreadFileRequest>(),
                                       covers<workspaces::BrowserTab>(),
                                       covers<workspaces::EditorTab>(),
                                       covers<workspaces::ResultTab>(),
                                       covers<workspaces::RoutineResultReference>(),
                                       covers<workspaces::SwarmResultReference>(),
                                       covers<workspaces::TaskResultReference>(),
                                       covers<workspaces::TerminalGridSizes>(),
                                       covers<workspaces::TerminalPaneBounds>(),
                                       covers<workspaces::TerminalProfile>(),
                                       covers<workspaces::TerminalTab>(),
                                       covers<workspaces::ThreadResultReference>(),
                                       covers<workspaces::WorkspacePaneLayout>(),
                                       covers<workspaces::WorkspaceResultReference>(),
                                       covers<workspaces::WorkspaceSummary>(),
                                       covers<workspaces::WorkspaceTab>()};
  for (const auto& table : tables) {
    for (const auto& fault : table.faults()) ADD_FAILURE() << table.name << ": " << fault;
  }
}

}  // namespace
}  // namespace brindlemoor::record_tables
