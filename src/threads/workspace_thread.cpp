#include "threads/workspace_thread.hpp"

#include <nlohmann/json.hpp>

#include "storage/preferences/preference_writing.hpp"
#include "support/json_reader.hpp"
#include "support/json_text.hpp"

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

nlohmann::ordered_json serialize_workspace_thread(const WorkspaceThread& thread) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["needsInput"] = thread.needs_input;
  out["agent"] = agents::agent_kind_id(thread.provider);
  out["appliedAt"] = storage::optional_value<nlohmann::ordered_json>(thread.applied_at);
  out["archivedAt"] = storage::optional_value<nlohmann::ordered_json>(thread.archived_at);
  out["baseCommit"] = thread.base_commit;
  out["branchName"] = thread.branch_name;
  out["createdAt"] = thread.created_at;
  out["effort"] = storage::optional_value<nlohmann::ordered_json>(thread.effort);
  out["folderId"] = storage::optional_value<nlohmann::ordered_json>(thread.folder_id);
  out["id"] = thread.id;
  out["lastError"] = storage::optional_value<nlohmann::ordered_json>(thread.error);
  out["lastEventSequence"] = thread.last_event_sequence;
  out["model"] = storage::optional_value<nlohmann::ordered_json>(thread.model);
  out["permissionMode"] = thread_permission_mode_text(thread.permission_mode);
  out["providerId"] = storage::optional_value<nlohmann::ordered_json>(thread.provider_id);
  out["providerSessionId"] = storage::optional_value<nlohmann::ordered_json>(thread.provider_session_id);
  out["status"] = thread_status_text(thread.status);
  out["tabId"] = thread.tab_id;
  out["title"] = thread.title;
  out["unread"] = thread.unread;
  out["updatedAt"] = thread.updated_at;
  out["workspaceId"] = thread.workspace_id;
  out["worktreePath"] = thread.worktree_path;
  return out;
}

}  // namespace brindlemoor::threads
