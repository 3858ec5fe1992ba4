#include "ipc/catalogue.hpp"

#include <iterator>

namespace brindlemoor::ipc {
namespace {
// A scope of its own, where the list names are the enumerators and not the
// argument arrays of the same names.
namespace entries {

using enum ArgumentList;
using enum RunKind;

// Grouped by family, then by the subsystem that owns the body.
// clang-format off
constexpr CatalogueEntry catalogue_entries[] = {
    // phase_one_
    {"phase_one_diagnostic", 2, diagnostic, {}, window_thread},

    // phase_two_
    {"phase_two_create_preview", 19, preview_state_request, "CreatePreviewRequest", spawned},
    {"phase_two_destroy_preview", 19, preview_state_request, "PreviewIdRequest", spawned},
    {"phase_two_list_previews", 19, preview_state_only, {}, window_thread},
    {"phase_two_navigate_preview", 19, preview_state_request, "NavigatePreviewRequest", spawned},
    {"phase_two_preview_operation", 19, preview_state_request, "PreviewOperationRequest", spawned},
    {"phase_two_update_preview", 19, preview_state_request, "UpdatePreviewRequest", spawned},

    // phase_three_
    {"phase_three_application_paths", 1, app_request, "EmptyRequest", immediate},
    {"phase_three_complete_first_run", 1, app_request, "EmptyRequest", spawned},
    {"phase_three_copy_text", 1, app_request, "TextRequest", spawned},
    {"phase_three_export_theme", 1, app_request, "TextRequest", spawned},
    {"phase_three_first_run_status", 1, app_request, "EmptyRequest", spawned},
    {"phase_three_open_external_url", 1, app_request, "UrlRequest", spawned},
    {"phase_three_open_path", 1, app_request, "PathRequest", spawned},
    {"phase_three_save_dialog", 1, app_request, "SaveDialogRequest", spawned},
    {"phase_three_select_folder", 1, app_request, "EmptyRequest", spawned},
    {"phase_three_set_ui_scale", 1, window_request, "ScaleRequest", window_thread},
    {"phase_three_show_notification", 1, app_request, "NotificationRequest", spawned},

    // phase_four_
    {"phase_four_install_lsp_server", 17, state_request, "LspInstallRequest", spawned},
    {"phase_four_lsp_cancel_feature", 17, state_request, "LspFeatureCancelRequest", spawned},
    {"phase_four_lsp_cancel_request", 17, state_request, "LspCancelRequest", spawned},
    {"phase_four_lsp_capabilities", 17, state_only, {}, window_thread},
    {"phase_four_lsp_change_document", 17, state_request, "LspDocumentRequest", spawned},
    {"phase_four_lsp_close_document", 17, state_request, "LspCloseDocumentRequest", spawned},
    {"phase_four_lsp_open_document", 17, state_request, "LspDocumentRequest", spawned},
    {"phase_four_lsp_poll", 17, state_request, "LspPollRequest", spawned},
    {"phase_four_lsp_poll_feature", 17, state_request, "LspFeaturePollRequest", spawned},
    {"phase_four_lsp_start_code_actions", 17, state_request, "LspCodeActionsRequest", spawned},
    {"phase_four_lsp_start_completion", 17, state_request, "LspFeaturePositionRequest", spawned},
    {"phase_four_lsp_start_definition", 17, state_request, "LspFeaturePositionRequest", spawned},
    {"phase_four_lsp_start_formatting", 17, state_request, "LspFormattingRequest", spawned},
    {"phase_four_lsp_start_hover", 17, state_request, "LspFeaturePositionRequest", spawned},
    {"phase_four_lsp_start_references", 17, state_request, "LspReferencesRequest", spawned},
    {"phase_four_lsp_start_rename", 17, state_request, "LspRenameRequest", spawned},
    {"phase_four_lsp_status", 17, state_request, "LspWorkspaceRequest", window_thread},
    {"phase_four_lsp_stop_workspace_server", 17, state_request, "LspWorkspaceRequest", spawned},

    // phase_five_
    {"phase_five_activate_workspace", 4, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_create_project", 4, state_request, "CreateProjectRequest", spawned},
    {"phase_five_create_project_workspace", 4, state_request, "CreateProjectWorkspaceRequest", spawned},
    {"phase_five_create_workspace", 4, state_request, "CreateWorkspaceRequest", spawned},
    {"phase_five_remove_project", 4, state_request, "ProjectIdRequest", spawned},
    {"phase_five_remove_workspace", 4, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_rename_project", 4, state_request, "RenameProjectRequest", spawned},
    {"phase_five_rename_workspace", 4, state_request, "RenameWorkspaceRequest", spawned},
    {"phase_five_reorder_projects", 4, state_request, "ReorderProjectsRequest", spawned},
    {"phase_five_reorder_workspaces", 4, state_request, "ReorderWorkspacesRequest", spawned},
    {"phase_five_snapshot", 4, state_request, "EmptyRequest", spawned},
    {"phase_five_update_workspace_tabs", 4, state_request, "UpdateWorkspaceTabsRequest", spawned},
    {"phase_five_cancel_workspace_search", 5, state_request, "CancelWorkspaceSearchRequest", window_thread},
    {"phase_five_delete_editor_draft", 5, state_request, "EditorDraftRequest", window_thread},
    {"phase_five_list_workspace_directory", 5, state_request, "WorkspacePathRequest", spawned},
    {"phase_five_load_editor_draft", 5, state_request, "EditorDraftRequest", window_thread},
    {"phase_five_poll_workspace_search", 5, state_request, "PollWorkspaceSearchRequest", spawned},
    {"phase_five_poll_workspace_watcher", 5, state_request, "PollWorkspaceWatcherRequest", spawned},
    {"phase_five_read_workspace_file", 5, state_request, "WorkspacePathRequest", spawned},
    {"phase_five_save_editor_draft", 5, state_request, "SaveEditorDraftRequest", window_thread},
    {"phase_five_search_workspace_files", 5, state_request, "SearchWorkspaceRequest", spawned},
    {"phase_five_start_workspace_search", 5, state_request, "StartWorkspaceSearchRequest", spawned},
    {"phase_five_start_workspace_watcher", 5, state_request, "StartWorkspaceWatcherRequest", spawned},
    {"phase_five_stat_workspace_file", 5, state_request, "WorkspacePathRequest", spawned},
    {"phase_five_stop_workspace_watcher", 5, state_request, "StopWorkspaceWatcherRequest", spawned},
    {"phase_five_write_workspace_file", 5, state_request, "WorkspaceWriteRequest", spawned},
    {"phase_five_commit_workspace_git", 6, state_request, "WorkspaceGitCommitRequest", spawned},
    {"phase_five_create_git_checkpoint", 6, state_request, "CreateCheckpointRequest", spawned},
    {"phase_five_get_workspace_file_diff", 6, state_request, "WorkspacePathRequest", spawned},
    {"phase_five_get_workspace_git_status", 6, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_initialize_workspace_git", 6, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_list_git_checkpoints", 6, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_preview_git_checkpoint", 6, state_request, "CheckpointRequest", spawned},
    {"phase_five_pull_workspace_git", 6, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_push_workspace_git", 6, state_request, "WorkspaceIdRequest", spawned},
    {"phase_five_restore_git_checkpoint", 6, state_request, "RestoreCheckpointRequest", spawned},
    {"phase_five_stage_workspace_git_files", 6, state_request, "WorkspaceGitPathsRequest", spawned},
    {"phase_five_unstage_workspace_git_files", 6, state_request, "WorkspaceGitPathsRequest", spawned},
    {"phase_five_invalidate_workspace_index", 18, state_request, "InvalidateWorkspaceIndexRequest", spawned},
    {"phase_five_poll_workspace_index", 18, state_request, "PollWorkspaceIndexRequest", spawned},
    {"phase_five_query_workspace_index", 18, state_request, "QueryWorkspaceIndexRequest", spawned},
    {"phase_five_start_workspace_index", 18, state_request, "StartWorkspaceIndexRequest", spawned},
    {"phase_five_stop_workspace_index", 18, state_request, "StopWorkspaceIndexRequest", spawned},

    // phase_six_
    {"phase_six_get_terminal_output", 7, state_request, "TerminalOutputRequest", spawned},
    {"phase_six_pause_workspace", 7, state_request, "WorkspaceRequest", spawned},
    {"phase_six_resize_terminal", 7, state_request, "TerminalResizeRequest", window_thread},
    {"phase_six_restart_terminal", 7, state_request, "TerminalIdRequest", spawned},
    {"phase_six_start_global_terminal", 7, state_request, "GlobalTerminalRequest", spawned},
    {"phase_six_start_workspace", 7, state_request, "WorkspaceRequest", spawned},
    {"phase_six_stop_terminal", 7, state_request, "TerminalIdRequest", spawned},
    {"phase_six_write_terminal", 7, state_request, "TerminalWriteRequest", window_thread},

    // phase_seven_
    {"phase_seven_diagnose_agents", 8, request_only, any_json_value, spawned},
    {"phase_seven_list_agent_models", 8, state_request, "ListAgentModelsRequest", spawned},
    {"phase_seven_refresh_agents", 8, state_request, any_json_value, spawned},
    {"phase_seven_start_agent_account_action", 8, state_request, "AgentAccountActionRequest", spawned},
    {"phase_seven_apply_agent_run", 9, state_request, "ApplyRunRequest", spawned},
    {"phase_seven_cancel_kilnmark_verification", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_cancel_task", 9, state_request, "TaskIdRequest", spawned},
    {"phase_seven_cleanup_agent_run", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_create_task", 9, state_request, "CreateTaskRequest", spawned},
    {"phase_seven_get_agent_run_diff", 9, state_request, "RunPathRequest", spawned},
    {"phase_seven_get_agent_run_file", 9, state_request, "RunFileRequest", spawned},
    {"phase_seven_hibernate_agent_run", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_remove_agent_run", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_remove_task", 9, state_request, "TaskIdRequest", spawned},
    {"phase_seven_repair_agent_run", 9, state_request, "RepairRunRequest", spawned},
    {"phase_seven_reply_agent_run", 9, state_request, "ReplyRunRequest", spawned},
    {"phase_seven_resume_agent_run", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_retry_agent_run", 9, state_request, "RetryRunRequest", spawned},
    {"phase_seven_review_agent_run", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_run_kilnmark_verification", 9, state_request, "RunIdRequest", spawned},
    {"phase_seven_start_agent_run_preview", 9, state_broker_request, "StartAgentRunPreviewRequest", spawned},
    {"phase_seven_stop_agent_run_preview", 9, state_broker_request, "RunIdRequest", spawned},
    {"phase_seven_update_agent_run_attention", 9, state_request, "AttentionRequest", spawned},
    {"phase_seven_create_team", 13, state_request, "CreateTeamRequest", spawned},
    {"phase_seven_remove_team", 13, state_request, "TeamIdRequest", spawned},
    {"phase_seven_update_team", 13, state_request, "UpdateTeamRequest", spawned},
    {"phase_seven_accept_blocked_team_result", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_apply_team_run", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_approve_team_plan", 14, state_request, "ApproveTeamPlanRequest", spawned},
    {"phase_seven_cancel_team_orchestrator_message", 14, state_request, "CancelTeamMessageRequest", spawned},
    {"phase_seven_cancel_team_run", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_cleanup_team_run", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_confirm_team_review", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_create_team_run_pull_request", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_get_team_run_diff", 14, state_request, "RunPathRequest", spawned},
    {"phase_seven_get_team_run_file", 14, state_request, "RunFileRequest", spawned},
    {"phase_seven_reject_team_review", 14, state_request, "RejectTeamReviewRequest", spawned},
    {"phase_seven_remove_team_run", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_retry_blocked_team_run", 14, state_request, "TeamRunIdRequest", spawned},
    {"phase_seven_review_team_run", 14, state_request, "RunIdRequest", spawned},
    {"phase_seven_revise_team_plan", 14, state_request, "ReviseTeamPlanRequest", spawned},
    {"phase_seven_send_team_orchestrator_message", 14, state_request, "SendTeamMessageRequest", spawned},
    {"phase_seven_start_team_run", 14, state_request, "StartTeamRunRequest", spawned},
    {"phase_seven_start_team_run_preview", 14, state_broker_request, "StartAgentRunPreviewRequest", spawned},
    {"phase_seven_stop_team_run_preview", 14, state_broker_request, "RunIdRequest", spawned},
    {"phase_seven_dismiss_team_board_item", 15, state_request, "TeamBoardItemRequest", spawned},
    {"phase_seven_move_team_board_item", 15, state_request, "MoveTeamBoardItemRequest", spawned},
    {"phase_seven_refresh_team_board", 15, state_request, "TeamIdRequest", spawned},
    {"phase_seven_start_team_board_item", 15, state_request, "TeamBoardItemRequest", spawned},

    // phase_eight_
    {"phase_eight_github_login", 15, services_request, "EmptyRequest", spawned},
    {"phase_eight_github_projects_authorize", 15, services_request, "EmptyRequest", spawned},
    {"phase_eight_github_projects_catalog", 15, state_integration_request, "ProjectCatalogRequest", spawned},
    {"phase_eight_github_projects_configure", 15, state_integration_request, "ProjectConfigureRequest", spawned},
    {"phase_eight_github_projects_create", 15, state_integration_request, "ProjectCreateRequest", spawned},
    {"phase_eight_github_pull_request_create", 15, state_integration_request, "CreatePullRequestRequest", spawned},
    {"phase_eight_github_pull_requests_list", 15, state_integration_request, "WorkspaceRequest", spawned},
    {"phase_eight_github_repository_clone", 15, state_integration_request, "CloneRepositoryRequest", spawned},
    {"phase_eight_github_repository_connect", 15, state_request, "ConnectRepositoryRequest", spawned},
    {"phase_eight_github_repository_create", 15, state_integration_request, "CreateRepositoryRequest", spawned},
    {"phase_eight_github_status", 15, services_request, "EmptyRequest", spawned},
    {"phase_eight_companion_begin_pairing", 20, services_request, "EmptyRequest", spawned},
    {"phase_eight_companion_revoke_device", 20, services_request, "RevokeCompanionDeviceRequest", spawned},
    {"phase_eight_companion_status", 20, services_request, "EmptyRequest", spawned},
    {"phase_eight_companion_stop", 20, services_request, "EmptyRequest", spawned},
    {"phase_eight_diagnose_providers", 24, request_only, "DiagnoseProvidersRequest", spawned},
    {"phase_eight_product_auth_cancel", 24, services_request, "EmptyRequest", window_thread},
    {"phase_eight_product_auth_login", 24, services_request, "ProductLoginRequest", spawned},
    {"phase_eight_product_auth_logout", 24, services_request, "EmptyRequest", spawned},
    {"phase_eight_product_auth_open", 24, services_request, "EmptyRequest", spawned},
    {"phase_eight_product_auth_status", 24, services_request, "EmptyRequest", spawned},
    {"phase_eight_read_runtime_resources", 24, state_integration_request, "EmptyRequest", spawned},
    {"phase_eight_refresh_usage_limits", 24, state_integration_request, "EmptyRequest", spawned},
    {"phase_eight_submit_feedback", 24, services_request, "SubmitFeedbackRequest", spawned},

    // phase_nine_
    {"phase_nine_browser_view_action", 19, browser_manager_request, "BrowserActionRequest", spawned},
    {"phase_nine_clear_browser_design_selection", 19, browser_manager_request, "BrowserIdRequest", spawned},
    {"phase_nine_create_browser_view", 19, browser_manager_request, "BrowserUrlRequest", spawned},
    {"phase_nine_destroy_browser_view", 19, browser_manager_request, "BrowserIdRequest", spawned},
    {"phase_nine_navigate_browser_view", 19, browser_manager_request, "BrowserUrlRequest", spawned},
    {"phase_nine_set_browser_design_mode", 19, browser_manager_request, "BrowserDesignModeRequest", spawned},
    {"phase_nine_set_browser_view_bounds", 19, browser_manager_request, "BrowserBoundsEnvelope", spawned},

    // phase_ten_
    {"phase_ten_update_runtime_preferences", 3, state_request, "PhaseTenRuntimePreferencesRequest", spawned},
    {"phase_ten_save_workspace_file_as", 5, state_request, "SaveWorkspaceFileAsRequest", spawned},
    {"phase_ten_show_workspace_in_explorer", 5, state_request, "WorkspaceIdRequest", spawned},
    {"phase_ten_write_terminal_clipboard", 7, state_request, "TerminalClipboardRequest", spawned},
    {"phase_ten_list_agent_run_directory", 9, state_request, "AgentRunDirectoryRequest", spawned},
    {"phase_ten_list_team_run_directory", 9, state_request, "AgentRunDirectoryRequest", spawned},
    {"phase_ten_cleanup_blackbox_history", 10, state_request, "PhaseTenEmptyRequest", spawned},
    {"phase_ten_get_blackbox_storage_diagnostics", 10, state_request, "PhaseTenEmptyRequest", spawned},
    {"phase_ten_list_blackbox_timeline", 10, state_request, "PhaseTenBlackboxTimelineRequest", spawned},
    {"phase_ten_save_blackbox_export", 10, request_only, "SaveBlackboxExportRequest", spawned},

    // phase_eleven_
    {"phase_eleven_apply_workspace_thread", 11, state_request, "ApplyWorkspaceThreadRequest", spawned},
    {"phase_eleven_archive_workspace_thread", 11, state_thread_services_broker_request, "WorkspaceThreadIdRequest", spawned},
    {"phase_eleven_create_workspace_thread", 11, state_request, "CreateWorkspaceThreadRequest", spawned},
    {"phase_eleven_get_workspace_thread", 11, state_request, "GetWorkspaceThreadRequest", spawned},
    {"phase_eleven_interrupt_workspace_thread", 11, state_thread_services_request, "WorkspaceThreadIdRequest", spawned},
    {"phase_eleven_list_workspace_thread_folders", 11, state_request, "WorkspaceIdRequest", window_thread},
    {"phase_eleven_list_workspace_threads", 11, state_request, "ListWorkspaceThreadsRequest", spawned},
    {"phase_eleven_move_workspace_thread", 11, state_request, "MoveWorkspaceThreadRequest", window_thread},
    {"phase_eleven_read_workspace_thread_file", 11, state_request, "WorkspaceThreadFileRequest", spawned},
    {"phase_eleven_remove_workspace_thread_folder", 11, state_request, "FolderIdRequest", window_thread},
    {"phase_eleven_rename_workspace_thread", 11, state_request, "RenameWorkspaceThreadRequest", window_thread},
    {"phase_eleven_resolve_workspace_thread_approval", 11, state_thread_services_request, "ResolveWorkspaceThreadApprovalRequest", spawned},
    {"phase_eleven_review_workspace_thread", 11, state_request, "WorkspaceThreadIdRequest", spawned},
    {"phase_eleven_save_workspace_thread_folder", 11, state_request, "SaveWorkspaceThreadFolderRequest", window_thread},
    {"phase_eleven_send_workspace_thread_editor_context", 11, state_thread_services_request, "EditorContextRequest", window_thread},
    {"phase_eleven_send_workspace_thread_message", 11, state_thread_services_request, "SendWorkspaceThreadMessageRequest", spawned},
    {"phase_eleven_start_workspace_thread_preview", 11, state_broker_request, "StartWorkspaceThreadPreviewRequest", spawned},
    {"phase_eleven_stop_workspace_thread_preview", 11, state_broker_request, "StopWorkspaceThreadPreviewRequest", spawned},
    {"phase_eleven_undo_workspace_thread_apply", 11, state_request, "UndoWorkspaceThreadApplyRequest", spawned},
    {"phase_eleven_update_workspace_thread_settings", 11, state_thread_services_request, "RawUpdateWorkspaceThreadSettingsRequest", spawned},
    {"phase_eleven_write_workspace_thread_file", 11, state_request, "WriteWorkspaceThreadFileRequest", spawned},
    {"phase_eleven_create_workspace_file_comment", 16, state_request, "CreateWorkspaceFileCommentRequest", spawned},
    {"phase_eleven_delete_workspace_file_comment", 16, state_request, "WorkspaceFileCommentThreadRequest", spawned},
    {"phase_eleven_list_workspace_file_comments", 16, state_request, "ListWorkspaceFileCommentsRequest", spawned},
    {"phase_eleven_reply_workspace_file_comment", 16, state_request, "ReplyWorkspaceFileCommentRequest", spawned},
    {"phase_eleven_set_workspace_file_comment_status", 16, state_request, "SetWorkspaceFileCommentStatusRequest", spawned},
    {"phase_eleven_update_workspace_file_comment_anchor", 16, state_request, "UpdateWorkspaceFileCommentAnchorRequest", spawned},

    // phase_twelve_
    {"phase_twelve_connect_gmail", 22, state_request, "ConnectRequest", spawned},
    {"phase_twelve_connect_remote_plugin_oauth", 22, state_request, "ConnectRemotePluginOAuthRequest", spawned},
    {"phase_twelve_connect_youtube", 22, state_request, "ConnectRequest", spawned},
    {"phase_twelve_remove_plugin", 22, state_request, "IdRequest", window_thread},
    {"phase_twelve_remove_routine", 22, state_request, "IdRequest", window_thread},
    {"phase_twelve_remove_skill", 22, state_request, "IdRequest", window_thread},
    {"phase_twelve_run_routine", 22, state_thread_services_key_request, "IdRequest", window_thread},
    {"phase_twelve_save_bindings", 22, state_thread_services_key_request, "SaveBindingsRequest", window_thread},
    {"phase_twelve_save_plugin", 22, state_request, "SavePluginRequest", window_thread},
    {"phase_twelve_save_routine", 22, state_request, "SaveRoutineRequest", window_thread},
    {"phase_twelve_save_skill", 22, state_request, "SaveSkillRequest", window_thread},
    {"phase_twelve_set_background_runner", 22, state_request, "BackgroundRequest", window_thread},
    {"phase_twelve_snapshot", 22, state_only, {}, spawned},
    {"phase_twelve_select_youtube_channel", 23, state_request, "SelectChannelRequest", window_thread},
    {"phase_twelve_start_plugin_oauth", 23, state_request, "PluginOAuthRequest", window_thread},

    // phase_voice_
    {"phase_voice_request", 25, voice_request, any_json_value, spawned},
    {"phase_voice_window", 25, voice_window, {}, spawned},

    // phase_agents_
    {"phase_agents_browser_preview", 21, personal_agent_browser_preview, {}, spawned},
    {"phase_agents_request", 21, personal_agent_request, any_json_value, spawned},

    // without prefix
    {"check_desktop_update", 1, request_only, "CheckDesktopUpdateRequest", spawned},
    {"install_desktop_update", 1, request_only, "InstallDesktopUpdateRequest", spawned},
    {"resolve_main_window_close", 2, app_request, "CloseResolutionRequest", window_thread},
};
// clang-format on

static_assert(std::size(catalogue_entries) == 226);

}  // namespace entries
}  // namespace

std::span<const CatalogueEntry> catalogue() { return entries::catalogue_entries; }

}  // namespace brindlemoor::ipc
