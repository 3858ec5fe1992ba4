#pragma once
// A workspace thread as stored and passed around, its two enumerations and
// the JSON object by which it reaches the front end.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/tag.hpp"
#include "workspaces/records/terminal_profiles.hpp"

namespace brindlemoor::threads {

enum class ThreadStatus : std::uint8_t { idle, starting, running, waiting_input, failed, stopped, archived };
std::span<const std::string_view> enum_names(support::Tag<ThreadStatus>);

// The workspaces' agent permission mode: the same two words, the same reader.
using ThreadPermissionMode = workspaces::AgentPermissionMode;

// A turn is starting, running or waiting for the user.
constexpr bool is_busy(ThreadStatus status) {
  return status == ThreadStatus::starting || status == ThreadStatus::running || status == ThreadStatus::waiting_input;
}

struct WorkspaceThread {
  std::string id;
  std::string workspace_id;
  std::string tab_id;
  std::optional<std::string> folder_id;
  agents::AgentKind provider = agents::AgentKind::Codex;
  std::string title;
  std::optional<std::string> model;
  std::optional<std::string> provider_id;
  std::optional<std::string> effort;
  ThreadPermissionMode permission_mode = ThreadPermissionMode::standard;
  ThreadStatus status = ThreadStatus::idle;
  bool unread = false;
  std::string worktree_path;
  std::string branch_name;
  std::string base_commit;
  std::optional<std::string> provider_session_id;
  std::string created_at;
  std::string updated_at;  // the last activity, else the creation time
  std::optional<std::string> applied_at;
  std::optional<std::string> archived_at;
  std::optional<std::string> error;
  std::int64_t last_event_sequence = 0;
  bool needs_input = false;  // computed when read, never stored

  bool is_archived() const { return archived_at.has_value() || status == ThreadStatus::archived; }
  bool operator==(const WorkspaceThread&) const = default;
};

// The thread as the front end receives it, `needsInput` first.
const support::RecordReader<WorkspaceThread>& record_reader(support::Tag<WorkspaceThread>);

// The stored (bare) words.
std::string_view thread_status_text(ThreadStatus status);
std::string_view thread_permission_mode_text(ThreadPermissionMode mode);

// One of the seven words, else a text naming the given one and listing them.
std::expected<ThreadStatus, std::string> parse_thread_status(std::string_view text);

// A string holding the word, or an object with the word as its only key and null.
std::expected<ThreadStatus, std::string> deserialize_thread_status(const nlohmann::json& value);

// A stored enumeration column: first as a JSON document holding the word,
// then as the bare word itself; anything else is refused. The index of the
// word among `names`.
std::expected<std::size_t, std::string> read_stored_word(std::string_view text,
                                                         std::span<const std::string_view> names);
std::expected<agents::AgentKind, std::string> read_stored_agent_kind(std::string_view text);
std::expected<ThreadPermissionMode, std::string> read_stored_permission_mode(std::string_view text);
std::expected<ThreadStatus, std::string> read_stored_thread_status(std::string_view text);

// The 23 keys in their fixed order; absent optional values are null.
nlohmann::ordered_json serialize_workspace_thread(const WorkspaceThread& thread);

}  // namespace brindlemoor::threads
