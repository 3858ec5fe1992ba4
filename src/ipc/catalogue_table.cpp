#include "ipc/catalogue.hpp"

#include <iterator>

namespace brindlemoor::ipc {
namespace {
// A scope of its own, where the list names are the enumerators and not the
// argument arrays of the same names.
namespace entries {

using enum ArgumentList;
using enum RunKind;
using enum CommandStatus;

// Grouped by family, then by the subsystem that owns the body.
// clang-format off
constexpr CatalogueEntry catalogue_entries[] = {
    // phase_one_
    {"phase_one_diagnostic", 2, "app", diagnostic, {}, window_thread, built},

    // phase_two_
    {"phase_two_create_preview", 19, "browser", preview_state_request, "CreatePreviewRequest", spawned, built},
    {"phase_two_destroy_preview", 19, "browser", preview_state_request, "PreviewIdRequest", spawned, built},
    {"phase_two_list_previews", 19, "browser", preview_state_only, {}, window_thread, built},
    {"phase_two_navigate_preview", 19, "browser", preview_state_request, "NavigatePreviewRequest", spawned, built},
    {"phase_two_preview_operation", 19, "browser", preview_state_request, "PreviewOperationRequest", spawned, built},
    {"phase_two_update_preview", 19, "browser", preview_state_request, "UpdatePreviewRequest", spawned, built},

    // phase_three_
    {"phase_three_application_paths", 1, "app", app_request, "EmptyRequest", immediate, built},
    {"phase_three_complete_first_run", 1, "app", app_request, "EmptyRequest", spawned, built},
    {"phase_three_copy_text", 1, "app", app_request, "TextRequest", spawned, built},
    {"phase_three_export_theme", 1, "app", app_request, "TextRequest", spawned, built},
    {"phase_three_first_run_status", 1, "app", app_request, "EmptyRequest", spawned, built},
    {"phase_three_open_external_url", 1, "app", app_request, "UrlRequest", spawned, built},
    {"phase_three_open_path", 1, "app", app_request, "PathRequest", spawned, built},
    {"phase_three_save_dialog", 1, "app", app_request, "SaveDialogRequest", spawned, built},
    {"phase_three_select_folder", 1, "app", app_request, "EmptyRequest", spawned, built},
    {"phase_three_set_ui_scale", 1, "app", window_request, "ScaleRequest", window_thread, built},
    {"phase_three_show_notification", 1, "app", app_request, "NotificationRequest", spawned, built},

    // phase_four_
    {"phase_four_install_lsp_server", 17, "lsp", state_request, "LspInstallRequest", spawned, built},
    {"phase_four_lsp_cancel_feature", 17, "lsp", state_request, "LspFeatureCancelRequest", spawned, built},
    {"phase_four_lsp_cancel_request", 17, "lsp", state_request, "LspCancelRequest", spawned, built},
    {"phase_four_lsp_capabilities", 17, "lsp", state_only, {}, window_thread, built},
    {"phase_four_lsp_change_document", 17, "lsp", state_request, "LspDocumentRequest", spawned, built},
    {"phase_four_lsp_close_document", 17, "lsp", state_request, "LspCloseDocumentRequest", spawned, built},
    {"phase_four_lsp_open_document", 17, "lsp", state_request, "LspDocumentRequest", spawned, built},
    {"phase_four_lsp_poll", 17, "lsp", state_request, "LspPollRequest", spawned, built},
    {"phase_four_lsp_poll_feature", 17, "lsp", state_request, "LspFeaturePollRequest", spawned, built},
    {"phase_four_lsp_start_code_actions", 17, "lsp", state_request, "LspCodeActionsRequest", spawned, built},
    {"phase_four_lsp_start_completion", 17, "lsp", state_request, "LspFeaturePositionRequest", spawned, built},
    {"phase_four_lsp_start_definition", 17, "lsp", state_request, "LspFeaturePositionRequest", spawned, built},
    {"phase_four_lsp_start_formatting", 17, "lsp", state_request, "LspFormattingRequest", spawned, built},
    {"phase_four_lsp_start_hover", 17, "lsp", state_request, "LspFeaturePositionRequest", spawned, built},
    {"phase_four_lsp_start_references", 17, "lsp", state_request, "LspReferencesRequest", spawned, built},
    {"phase_four_lsp_start_rename", 17, "lsp", state_request, "LspRenameRequest", spawned, built},
    {"phase_four_lsp_status", 17, "lsp", state_request, "LspWorkspaceRequest", window_thread, built},
    {"phase_four_lsp_stop_workspace_server", 17, "lsp", state_request, "LspWorkspaceRequest", spawned, built},

    // phase_five_
    {"phase_five_activate_workspace", 4, "projects", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_create_project", 4, "projects", state_request, "CreateProjectRequest", spawned, built},
    {"phase_five_create_project_workspace", 4, "projects", state_request, "CreateProjectWorkspaceRequest", spawned, built},
    {"phase_five_create_workspace", 4, "projects", state_request, "CreateWorkspaceRequest", spawned, built},
    {"phase_five_remove_project", 4, "projects", state_request, "ProjectIdRequest", spawned, built},
    {"phase_five_remove_workspace", 4, "projects", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_rename_project", 4, "projects", state_request, "RenameProjectRequest", spawned, built},
    {"phase_five_rename_workspace", 4, "projects", state_request, "RenameWorkspaceRequest", spawned, built},
    {"phase_five_reorder_projects", 4, "projects", state_request, "ReorderProjectsRequest", spawned, built},
    {"phase_five_reorder_workspaces", 4, "projects", state_request, "ReorderWorkspacesRequest", spawned, built},
    {"phase_five_snapshot", 4, "workspaces", state_request, "EmptyRequest", spawned, built},
    {"phase_five_update_workspace_tabs", 4, "projects", state_request, "UpdateWorkspaceTabsRequest", spawned, built},
    {"phase_five_cancel_workspace_search", 5, "files", state_request, "CancelWorkspaceSearchRequest", window_thread, built},
    {"phase_five_delete_editor_draft", 5, "files", state_request, "EditorDraftRequest", window_thread, built},
    {"phase_five_list_workspace_directory", 5, "files", state_request, "WorkspacePathRequest", spawned, built},
    {"phase_five_load_editor_draft", 5, "files", state_request, "EditorDraftRequest", window_thread, built},
    {"phase_five_poll_workspace_search", 5, "files", state_request, "PollWorkspaceSearchRequest", spawned, built},
    {"phase_five_poll_workspace_watcher", 5, "files", state_request, "PollWorkspaceWatcherRequest", spawned, built},
    {"phase_five_read_workspace_file", 5, "files", state_request, "WorkspacePathRequest", spawned, built},
    {"phase_five_save_editor_draft", 5, "files", state_request, "SaveEditorDraftRequest", window_thread, built},
    {"phase_five_search_workspace_files", 5, "files", state_request, "SearchWorkspaceRequest", spawned, built},
    {"phase_five_start_workspace_search", 5, "files", state_request, "StartWorkspaceSearchRequest", spawned, built},
    {"phase_five_start_workspace_watcher", 5, "files", state_request, "StartWorkspaceWatcherRequest", spawned, built},
    {"phase_five_stat_workspace_file", 5, "files", state_request, "WorkspacePathRequest", spawned, built},
    {"phase_five_stop_workspace_watcher", 5, "files", state_request, "StopWorkspaceWatcherRequest", spawned, built},
    {"phase_five_write_workspace_file", 5, "files", state_request, "WorkspaceWriteRequest", spawned, built},
    {"phase_five_commit_workspace_git", 6, "git", state_request, "WorkspaceGitCommitRequest", spawned, built},
    {"phase_five_create_git_checkpoint", 6, "git", state_request, "CreateCheckpointRequest", spawned, built},
    {"phase_five_get_workspace_file_diff", 6, "git", state_request, "WorkspacePathRequest", spawned, built},
    {"phase_five_get_workspace_git_status", 6, "git", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_initialize_workspace_git", 6, "git", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_list_git_checkpoints", 6, "git", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_preview_git_checkpoint", 6, "git", state_request, "CheckpointRequest", spawned, built},
    {"phase_five_pull_workspace_git", 6, "git", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_push_workspace_git", 6, "git", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_five_restore_git_checkpoint", 6, "git", state_request, "RestoreCheckpointRequest", spawned, built},
    {"phase_five_stage_workspace_git_files", 6, "git", state_request, "WorkspaceGitPathsRequest", spawned, built},
    {"phase_five_unstage_workspace_git_files", 6, "git", state_request, "WorkspaceGitPathsRequest", spawned, built},
    {"phase_five_invalidate_workspace_index", 18, "repo_index", state_request, "InvalidateWorkspaceIndexRequest", spawned, built},
    {"phase_five_poll_workspace_index", 18, "repo_index", state_request, "PollWorkspaceIndexRequest", spawned, built},
    {"phase_five_query_workspace_index", 18, "repo_index", state_request, "QueryWorkspaceIndexRequest", spawned, built},
    {"phase_five_start_workspace_index", 18, "repo_index", state_request, "StartWorkspaceIndexRequest", spawned, built},
    {"phase_five_stop_workspace_index", 18, "repo_index", state_request, "StopWorkspaceIndexRequest", spawned, built},

    // phase_six_
    {"phase_six_get_terminal_output", 7, "terminals", state_request, "TerminalOutputRequest", spawned, built},
    {"phase_six_pause_workspace", 7, "terminals", state_request, "WorkspaceRequest", spawned, built},
    {"phase_six_resize_terminal", 7, "terminals", state_request, "TerminalResizeRequest", window_thread, built},
    {"phase_six_restart_terminal", 7, "terminals", state_request, "TerminalIdRequest", spawned, built},
    {"phase_six_start_global_terminal", 7, "terminals", state_request, "GlobalTerminalRequest", spawned, built},
    {"phase_six_start_workspace", 7, "terminals", state_request, "WorkspaceRequest", spawned, built},
    {"phase_six_stop_terminal", 7, "terminals", state_request, "TerminalIdRequest", spawned, built},
    {"phase_six_write_terminal", 7, "terminals", state_request, "TerminalWriteRequest", window_thread, built},

    // phase_seven_
    {"phase_seven_diagnose_agents", 8, "agent_commands", request_only, any_json_value, spawned, built},
    {"phase_seven_list_agent_models", 8, "agent_commands", state_request, "ListAgentModelsRequest", spawned, built},
    {"phase_seven_refresh_agents", 8, "agent_commands", state_request, any_json_value, spawned, built},
    {"phase_seven_start_agent_account_action", 8, "agent_commands", state_request, "AgentAccountActionRequest", spawned, built},
    {"phase_seven_apply_agent_run", 9, "runs", state_request, "ApplyRunRequest", spawned, built},
    {"phase_seven_cancel_kilnmark_verification", 9, "kilnmark", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_cancel_task", 9, "runs", state_request, "TaskIdRequest", spawned, built},
    {"phase_seven_cleanup_agent_run", 9, "runs", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_create_task", 9, "runs", state_request, "CreateTaskRequest", spawned, built},
    {"phase_seven_get_agent_run_diff", 9, "runs", state_request, "RunPathRequest", spawned, built},
    {"phase_seven_get_agent_run_events", 9, "runs", state_request, "RunPageRequest", spawned, built},
    {"phase_seven_get_agent_run_file", 9, "runs", state_request, "RunFileRequest", spawned, built},
    {"phase_seven_get_agent_run_output", 9, "runs", state_request, "RunPageRequest", spawned, built},
    {"phase_seven_hibernate_agent_run", 9, "runs", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_remove_agent_run", 9, "runs", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_remove_task", 9, "runs", state_request, "TaskIdRequest", spawned, built},
    {"phase_seven_repair_agent_run", 9, "kilnmark", state_request, "RepairRunRequest", spawned, built},
    {"phase_seven_reply_agent_run", 9, "runs", state_request, "ReplyRunRequest", spawned, built},
    {"phase_seven_resume_agent_run", 9, "runs", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_retry_agent_run", 9, "runs", state_request, "RetryRunRequest", spawned, built},
    {"phase_seven_review_agent_run", 9, "kilnmark", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_run_kilnmark_verification", 9, "kilnmark", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_start_agent_run_preview", 9, "runs", state_broker_request, "StartAgentRunPreviewRequest", spawned, built},
    {"phase_seven_stop_agent_run_preview", 9, "runs", state_broker_request, "RunIdRequest", spawned, built},
    {"phase_seven_update_agent_run_attention", 9, "runs", state_request, "AttentionRequest", spawned, built},
    {"phase_seven_create_team", 13, "team_commands", state_request, "CreateTeamRequest", spawned, built},
    {"phase_seven_remove_team", 13, "team_commands", state_request, "TeamIdRequest", spawned, built},
    {"phase_seven_update_team", 13, "team_commands", state_request, "UpdateTeamRequest", spawned, built},
    {"phase_seven_accept_blocked_team_result", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_apply_team_run", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_approve_team_plan", 14, "team_commands", state_request, "ApproveTeamPlanRequest", spawned, built},
    {"phase_seven_cancel_team_orchestrator_message", 14, "team_commands", state_request, "CancelTeamMessageRequest", spawned, built},
    {"phase_seven_cancel_team_run", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_cleanup_team_run", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_confirm_team_review", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_create_team_run_pull_request", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_get_team_run_diff", 14, "team_commands", state_request, "RunPathRequest", spawned, built},
    {"phase_seven_get_team_run_file", 14, "team_commands", state_request, "RunFileRequest", spawned, built},
    {"phase_seven_reject_team_review", 14, "team_commands", state_request, "RejectTeamReviewRequest", spawned, built},
    {"phase_seven_remove_team_run", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_retry_blocked_team_run", 14, "team_commands", state_request, "TeamRunIdRequest", spawned, built},
    {"phase_seven_review_team_run", 14, "team_commands", state_request, "RunIdRequest", spawned, built},
    {"phase_seven_revise_team_plan", 14, "team_commands", state_request, "ReviseTeamPlanRequest", spawned, built},
    {"phase_seven_send_team_orchestrator_message", 14, "team_commands", state_request, "SendTeamMessageRequest", spawned, built},
    {"phase_seven_start_team_run", 14, "team_commands", state_request, "StartTeamRunRequest", spawned, built},
    {"phase_seven_start_team_run_preview", 14, "team_commands", state_broker_request, "StartAgentRunPreviewRequest", spawned, built},
    {"phase_seven_stop_team_run_preview", 14, "team_commands", state_broker_request, "RunIdRequest", spawned, built},
    {"phase_seven_dismiss_team_board_item", 15, "team_commands", state_request, "TeamBoardItemRequest", spawned, built},
    {"phase_seven_move_team_board_item", 15, "team_commands", state_request, "MoveTeamBoardItemRequest", spawned, built},
    {"phase_seven_refresh_team_board", 15, "team_commands", state_request, "TeamIdRequest", spawned, built},
    {"phase_seven_start_team_board_item", 15, "team_commands", state_request, "TeamBoardItemRequest", spawned, built},

    // phase_eight_
    {"phase_eight_github_login", 15, "github", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_github_projects_authorize", 15, "github", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_github_projects_catalog", 15, "github", state_integration_request, "ProjectCatalogRequest", spawned, built},
    {"phase_eight_github_projects_configure", 15, "github", state_integration_request, "ProjectConfigureRequest", spawned, built},
    {"phase_eight_github_projects_create", 15, "github", state_integration_request, "ProjectCreateRequest", spawned, built},
    {"phase_eight_github_pull_request_create", 15, "github", state_integration_request, "CreatePullRequestRequest", spawned, built},
    {"phase_eight_github_pull_requests_list", 15, "github", state_integration_request, "WorkspaceRequest", spawned, built},
    {"phase_eight_github_repository_clone", 15, "github", state_integration_request, "CloneRepositoryRequest", spawned, built},
    {"phase_eight_github_repository_connect", 15, "github", state_request, "ConnectRepositoryRequest", spawned, built},
    {"phase_eight_github_repository_create", 15, "github", state_integration_request, "CreateRepositoryRequest", spawned, built},
    {"phase_eight_github_status", 15, "github", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_companion_begin_pairing", 20, "companion", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_companion_revoke_device", 20, "companion", services_request, "RevokeCompanionDeviceRequest", spawned, built},
    {"phase_eight_companion_status", 20, "companion", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_companion_stop", 20, "companion", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_diagnose_providers", 24, "account", request_only, "DiagnoseProvidersRequest", spawned, built},
    {"phase_eight_product_auth_cancel", 24, "account", services_request, "EmptyRequest", window_thread, built},
    {"phase_eight_product_auth_login", 24, "account", services_request, "ProductLoginRequest", spawned, built},
    {"phase_eight_product_auth_logout", 24, "account", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_product_auth_open", 24, "account", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_product_auth_status", 24, "account", services_request, "EmptyRequest", spawned, built},
    {"phase_eight_read_runtime_resources", 24, "account", state_integration_request, "EmptyRequest", spawned, built},
    {"phase_eight_refresh_usage_limits", 24, "account", state_integration_request, "EmptyRequest", spawned, built},
    {"phase_eight_submit_feedback", 24, "account", services_request, "SubmitFeedbackRequest", spawned, built},

    // phase_nine_
    {"phase_nine_browser_view_action", 19, "browser", browser_manager_request, "BrowserActionRequest", spawned, built},
    {"phase_nine_clear_browser_design_selection", 19, "browser", browser_manager_request, "BrowserIdRequest", spawned, built},
    {"phase_nine_create_browser_view", 19, "browser", browser_manager_request, "BrowserUrlRequest", spawned, built},
    {"phase_nine_destroy_browser_view", 19, "browser", browser_manager_request, "BrowserIdRequest", spawned, built},
    {"phase_nine_navigate_browser_view", 19, "browser", browser_manager_request, "BrowserUrlRequest", spawned, built},
    {"phase_nine_set_browser_design_mode", 19, "browser", browser_manager_request, "BrowserDesignModeRequest", spawned, built},
    {"phase_nine_set_browser_view_bounds", 19, "browser", browser_manager_request, "BrowserBoundsEnvelope", spawned, built},

    // phase_ten_
    {"phase_ten_update_runtime_preferences", 3, "settings", state_request, "PhaseTenRuntimePreferencesRequest", spawned, built},
    {"phase_ten_save_workspace_file_as", 5, "app", state_request, "SaveWorkspaceFileAsRequest", spawned, built},
    {"phase_ten_show_workspace_in_explorer", 5, "app", state_request, "WorkspaceIdRequest", spawned, built},
    {"phase_ten_write_terminal_clipboard", 7, "app", state_request, "TerminalClipboardRequest", spawned, built},
    {"phase_ten_list_agent_run_directory", 9, "runs", state_request, "AgentRunDirectoryRequest", spawned, built},
    {"phase_ten_list_team_run_directory", 9, "runs", state_request, "AgentRunDirectoryRequest", spawned, built},
    {"phase_ten_cleanup_blackbox_history", 10, "blackbox", state_request, "PhaseTenEmptyRequest", spawned, built},
    {"phase_ten_get_blackbox_storage_diagnostics", 10, "blackbox", state_request, "PhaseTenEmptyRequest", spawned, built},
    {"phase_ten_list_blackbox_timeline", 10, "blackbox", state_request, "PhaseTenBlackboxTimelineRequest", spawned, built},
    {"phase_ten_save_blackbox_export", 10, "app", request_only, "SaveBlackboxExportRequest", spawned, built},

    // phase_eleven_
    {"phase_eleven_apply_workspace_thread", 11, "thread_commands", state_request, "ApplyWorkspaceThreadRequest", spawned, built},
    {"phase_eleven_archive_workspace_thread", 11, "thread_commands", state_thread_services_broker_request, "WorkspaceThreadIdRequest", spawned, built},
    {"phase_eleven_create_workspace_thread", 11, "thread_commands", state_request, "CreateWorkspaceThreadRequest", spawned, built},
    {"phase_eleven_get_workspace_thread", 11, "thread_commands", state_request, "GetWorkspaceThreadRequest", spawned, built},
    {"phase_eleven_interrupt_workspace_thread", 11, "thread_commands", state_thread_services_request, "WorkspaceThreadIdRequest", spawned, built},
    {"phase_eleven_list_workspace_thread_folders", 11, "thread_commands", state_request, "WorkspaceIdRequest", window_thread, built},
    {"phase_eleven_list_workspace_threads", 11, "thread_commands", state_request, "ListWorkspaceThreadsRequest", spawned, built},
    {"phase_eleven_move_workspace_thread", 11, "thread_commands", state_request, "MoveWorkspaceThreadRequest", window_thread, built},
    {"phase_eleven_read_workspace_thread_file", 11, "thread_commands", state_request, "WorkspaceThreadFileRequest", spawned, built},
    {"phase_eleven_remove_workspace_thread_folder", 11, "thread_commands", state_request, "FolderIdRequest", window_thread, built},
    {"phase_eleven_rename_workspace_thread", 11, "thread_commands", state_request, "RenameWorkspaceThreadRequest", window_thread, built},
    {"phase_eleven_resolve_workspace_thread_approval", 11, "thread_commands", state_thread_services_request, "ResolveWorkspaceThreadApprovalRequest", spawned, built},
    {"phase_eleven_review_workspace_thread", 11, "thread_commands", state_request, "WorkspaceThreadIdRequest", spawned, built},
    {"phase_eleven_save_workspace_thread_folder", 11, "thread_commands", state_request, "SaveWorkspaceThreadFolderRequest", window_thread, built},
    {"phase_eleven_send_workspace_thread_editor_context", 11, "thread_commands", state_thread_services_request, "EditorContextRequest", window_thread, built},
    {"phase_eleven_send_workspace_thread_message", 11, "thread_commands", state_thread_services_request, "SendWorkspaceThreadMessageRequest", spawned, built},
    {"phase_eleven_start_workspace_thread_preview", 11, "thread_commands", state_broker_request, "StartWorkspaceThreadPreviewRequest", spawned, built},
    {"phase_eleven_stop_workspace_thread_preview", 11, "thread_commands", state_broker_request, "StopWorkspaceThreadPreviewRequest", spawned, built},
    {"phase_eleven_undo_workspace_thread_apply", 11, "thread_commands", state_request, "UndoWorkspaceThreadApplyRequest", spawned, built},
    {"phase_eleven_update_workspace_thread_settings", 11, "thread_commands", state_thread_services_request, "RawUpdateWorkspaceThreadSettingsRequest", spawned, built},
    {"phase_eleven_write_workspace_thread_file", 11, "thread_commands", state_request, "WriteWorkspaceThreadFileRequest", spawned, built},
    {"phase_eleven_create_workspace_file_comment", 16, "comments", state_request, "CreateWorkspaceFileCommentRequest", spawned, built},
    {"phase_eleven_delete_workspace_file_comment", 16, "comments", state_request, "WorkspaceFileCommentThreadRequest", spawned, built},
    {"phase_eleven_list_workspace_file_comments", 16, "comments", state_request, "ListWorkspaceFileCommentsRequest", spawned, built},
    {"phase_eleven_reply_workspace_file_comment", 16, "comments", state_request, "ReplyWorkspaceFileCommentRequest", spawned, built},
    {"phase_eleven_set_workspace_file_comment_status", 16, "comments", state_request, "SetWorkspaceFileCommentStatusRequest", spawned, built},
    {"phase_eleven_update_workspace_file_comment_anchor", 16, "comments", state_request, "UpdateWorkspaceFileCommentAnchorRequest", spawned, built},

    // phase_twelve_
    {"phase_twelve_connect_gmail", 22, "capabilities", state_request, "ConnectRequest", spawned, built},
    {"phase_twelve_connect_remote_plugin_oauth", 22, "capabilities", state_request, "ConnectRemotePluginOAuthRequest", spawned, built},
    {"phase_twelve_connect_youtube", 22, "capabilities", state_request, "ConnectRequest", spawned, built},
    {"phase_twelve_remove_plugin", 22, "capabilities", state_request, "IdRequest", spawned, built},
    {"phase_twelve_remove_routine", 22, "routines", state_request, "IdRequest", window_thread, built},
    {"phase_twelve_remove_skill", 22, "capabilities", state_request, "IdRequest", window_thread, built},
    {"phase_twelve_run_routine", 22, "routines", state_thread_services_key_request, "IdRequest", window_thread, built},
    {"phase_twelve_save_bindings", 22, "thread_commands", state_thread_services_key_request, "SaveBindingsRequest", window_thread, built},
    {"phase_twelve_save_plugin", 22, "capabilities", state_request, "SavePluginRequest", window_thread, built},
    {"phase_twelve_save_routine", 22, "routines", state_request, "SaveRoutineRequest", window_thread, built},
    {"phase_twelve_save_skill", 22, "capabilities", state_request, "SaveSkillRequest", window_thread, built},
    {"phase_twelve_set_background_runner", 22, "capabilities", state_request, "BackgroundRequest", window_thread, built},
    {"phase_twelve_snapshot", 22, "capabilities", state_only, {}, spawned, built},
    {"phase_twelve_select_youtube_channel", 23, "capabilities", state_request, "SelectChannelRequest", window_thread, built},
    {"phase_twelve_start_plugin_oauth", 23, "agent_commands", state_request, "PluginOAuthRequest", window_thread, built},

    // phase_voice_
    {"phase_voice_request", 25, "voice", voice_request, any_json_value, spawned, built},
    {"phase_voice_window", 25, "voice", voice_window, {}, spawned, built},

    // phase_agents_
    {"phase_agents_browser_preview", 21, "personal_agents", personal_agent_browser_preview, {}, spawned, built},
    {"phase_agents_request", 21, "personal_agents", personal_agent_request, any_json_value, spawned, built},

    // without prefix
    {"check_desktop_update", 1, "app", request_only, "CheckDesktopUpdateRequest", spawned, built},
    {"install_desktop_update", 1, "app", request_only, "InstallDesktopUpdateRequest", spawned, built},
    {"resolve_main_window_close", 2, "app", app_request, "CloseResolutionRequest", window_thread, built},
};
// clang-format on

static_assert(std::size(catalogue_entries) == 228);

}  // namespace entries
}  // namespace

std::span<const CatalogueEntry> catalogue() { return entries::catalogue_entries; }

}  // namespace brindlemoor::ipc
