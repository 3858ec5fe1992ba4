#include "threads/store/workspace_thread.hpp"

#include <nlohmann/json.hpp>

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::array<std::string_view, 7> status_words{"idle",   "starting", "running", "waiting-input",
                                                       "failed", "stopped",  "archived"};

template <class E>
std::expected<E, std::string> variant_of(const nlohmann::json& value, std::span<const std::string_view> names) {
  auto index = support::detail::read_variant(value, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

template <class E>
std::expected<E, std::string> stored_variant(std::string_view text, std::span<const std::string_view> names) {
  auto index = read_stored_word(text, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

}  // namespace

std::expected<std::size_t, std::string> read_stored_word(std::string_view text,
                                                         std::span<const std::string_view> names) {
  if (auto document = support::parse_json_document(text, support::DuplicateKeys::refuse)) {
    if (auto index = support::detail::read_variant(document->value, names)) return index;
  }
  return support::detail::read_variant(nlohmann::json(std::string(text)), names);
}

std::span<const std::string_view> enum_names(support::Tag<ThreadStatus>) { return status_words; }

std::string_view thread_status_text(ThreadStatus status) { return status_words[static_cast<std::size_t>(status)]; }

std::string_view thread_permission_mode_text(ThreadPermissionMode mode) {
  return enum_names(support::Tag<ThreadPermissionMode>{})[static_cast<std::size_t>(mode)];
}

std::expected<ThreadStatus, std::string> parse_thread_status(std::string_view text) {
  return variant_of<ThreadStatus>(nlohmann::json(std::string(text)), status_words);
}

std::expected<ThreadStatus, std::string> deserialize_thread_status(const nlohmann::json& value) {
  return variant_of<ThreadStatus>(value, status_words);
}

std::expected<agents::AgentKind, std::string> read_stored_agent_kind(std::string_view text) {
  return stored_variant<agents::AgentKind>(text, agents::agent_kind_identifiers);
}

std::expected<ThreadPermissionMode, std::string> read_stored_permission_mode(std::string_view text) {
  return stored_variant<ThreadPermissionMode>(text, enum_names(support::Tag<ThreadPermissionMode>{}));
}

std::expected<ThreadStatus, std::string> read_stored_thread_status(std::string_view text) {
  return stored_variant<ThreadStatus>(text, status_words);
}

const support::RecordReader<WorkspaceThread>& record_reader(support::Tag<WorkspaceThread>) {
  using R = WorkspaceThread;
  using support::field;
  static const support::RecordReader<R> reader("WorkspaceThread", support::UnknownKeys::ignore,
                                               {field("needsInput", &R::needs_input),
                                                field("agent", &R::provider),
                                                field("appliedAt", &R::applied_at),
                                                field("archivedAt", &R::archived_at),
                                                field("baseCommit", &R::base_commit),
                                                field("branchName", &R::branch_name),
                                                field("createdAt", &R::created_at),
                                                field("effort", &R::effort),
                                                field("folderId", &R::folder_id),
                                                field("id", &R::id),
                                                field("lastError", &R::error),
                                                field("lastEventSequence", &R::last_event_sequence),
                                                field("model", &R::model),
                                                field("permissionMode", &R::permission_mode),
                                                field("providerId", &R::provider_id),
                                                field("providerSessionId", &R::provider_session_id),
                                                field("status", &R::status),
                                                field("tabId", &R::tab_id),
                                                field("title", &R::title),
                                                field("unread", &R::unread),
                                                field("updatedAt", &R::updated_at),
                                                field("workspaceId", &R::workspace_id),
                                                field("worktreePath", &R::worktree_path)});
  return reader;
}

nlohmann::ordered_json serialize_workspace_thread(const WorkspaceThread& thread) {
  return support::write_record<nlohmann::ordered_json>(thread);
}

}  // namespace brindlemoor::threads
