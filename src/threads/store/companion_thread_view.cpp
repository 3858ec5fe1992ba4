#include "threads/store/companion_thread_view.hpp"

#include <array>

#include "companion/views/companion_hashed_id.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_events.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

namespace brindlemoor::threads {

namespace {

using Json = nlohmann::ordered_json;

struct CompanionThread {
  agents::AgentKind agent = agents::AgentKind::Codex;
  std::optional<std::string> applied_at;
  std::string branch_name;
  std::optional<std::string> effort;
  std::string id;
  std::optional<std::string> last_error;
  std::optional<std::string> model;
  ThreadPermissionMode permission_mode = ThreadPermissionMode::standard;
  ThreadStatus status = ThreadStatus::idle;
  std::string tab_id;
  std::string title;
  bool unread = false;
  std::string updated_at;
  std::string workspace_id;
  std::string workspace_name;
};

const support::RecordReader<CompanionThread>& record_reader(support::Tag<CompanionThread>) {
  using R = CompanionThread;
  using support::field;
  static const support::RecordReader<R> reader(
      "CompanionThread", support::UnknownKeys::ignore,
      {field("agent", &R::agent), field("appliedAt", &R::applied_at), field("branchName", &R::branch_name),
       field("effort", &R::effort), field("id", &R::id), field("lastError", &R::last_error), field("model", &R::model),
       field("permissionMode", &R::permission_mode), field("status", &R::status), field("tabId", &R::tab_id),
       field("title", &R::title), field("unread", &R::unread), field("updatedAt", &R::updated_at),
       field("workspaceId", &R::workspace_id), field("workspaceName", &R::workspace_name)});
  return reader;
}

struct CompanionThreadEvent {
  std::string id;
  std::optional<std::string> item_id;  // digests
  std::optional<std::string> turn_id;
  CanonicalEventKind kind = CanonicalEventKind::Runtime;
  std::string occurred_at;
  std::optional<std::string> role;
  std::int64_t sequence = 0;
  std::optional<std::string> status;
  std::optional<std::string> text;  // cut
  std::optional<std::string> title;
};

const support::RecordReader<CompanionThreadEvent>& record_reader(support::Tag<CompanionThreadEvent>) {
  using R = CompanionThreadEvent;
  using support::field;
  static const support::RecordReader<R> reader(
      "CompanionThreadEvent", support::UnknownKeys::ignore,
      {field("id", &R::id), field("itemId", &R::item_id), field("turnId", &R::turn_id),
       support::worded_field<R, CanonicalEventKind>("kind", &R::kind, events::canonical_event_kind_words),
       field("occurredAt", &R::occurred_at), field("role", &R::role), field("sequence", &R::sequence),
       field("status", &R::status), field("text", &R::text), field("title", &R::title)});
  return reader;
}

struct CompanionThreadDetail {
  std::vector<CompanionThreadEvent> events;
  CompanionThread thread;
};

const support::RecordReader<CompanionThreadDetail>& record_reader(support::Tag<CompanionThreadDetail>) {
  using R = CompanionThreadDetail;
  static const support::RecordReader<R> reader(
      "CompanionThreadDetail", support::UnknownKeys::ignore,
      {support::field("events", &R::events), support::field("thread", &R::thread)});
  return reader;
}

CompanionThread companion_thread(const WorkspaceThread& thread, std::string_view workspace_name) {
  return CompanionThread{.agent = thread.provider,
                         .applied_at = thread.applied_at,
                         .branch_name = thread.branch_name,
                         .effort = thread.effort,
                         .id = thread.id,
                         .last_error = thread.error,
                         .model = thread.model,
                         .permission_mode = thread.permission_mode,
                         .status = thread.status,
                         .tab_id = thread.tab_id,
                         .title = thread.title,
                         .unread = thread.unread,
                         .updated_at = thread.updated_at,
                         .workspace_id = thread.workspace_id,
                         .workspace_name = std::string(workspace_name)};
}

CompanionThreadEvent companion_event(const WorkspaceThreadEvent& event) {
  return CompanionThreadEvent{.id = event.id,
                              .item_id = companion::companion_hashed_id(event.item_id),
                              .turn_id = companion::companion_hashed_id(event.turn_id),
                              .kind = event.kind,
                              .occurred_at = event.occurred_at,
                              .role = event.role,
                              .sequence = event.sequence,
                              .status = event.status,
                              .text = event.text ? std::optional<std::string>(support::cut_at_char_count(
                                                       *event.text, companion_event_text_chars))
                                                 : std::nullopt,
                              .title = event.title};
}

// The name the desktop shows for the workspace; a hidden or removed one is
// not in the snapshot.
std::string workspace_name_of(const core::ApplicationState& state, std::string_view workspace_id) {
  auto snapshot = workspaces::load_desktop_state_snapshot_json(state);
  if (!snapshot) return std::string(removed_workspace_name);
  const auto workspaces = snapshot->find("workspaces");
  if (workspaces == snapshot->end() || !workspaces->is_array()) return std::string(removed_workspace_name);
  for (const auto& workspace : *workspaces) {
    if (!workspace.is_object()) continue;
    const auto id = workspace.find("id");
    if (id == workspace.end() || !id->is_string() || id->get_ref<const std::string&>() != workspace_id) continue;
    const auto name = workspace.find("name");
    if (name != workspace.end() && name->is_string()) return name->get<std::string>();
    break;
  }
  return std::string(removed_workspace_name);
}

}  // namespace

nlohmann::ordered_json companion_thread_json(const WorkspaceThread& thread, std::string_view workspace_name) {
  // The thread without paths, commits, provider identifiers and the
  // counters the phone has no use for.
  return support::write_record<Json>(companion_thread(thread, workspace_name));
}

std::expected<nlohmann::ordered_json, std::string> companion_thread_detail(const core::ApplicationState& state,
                                                                           std::string_view thread_id) {
  auto page = load_workspace_thread_page(state, thread_id, std::nullopt, companion_detail_events);
  if (!page) return std::unexpected(std::move(page.error().message));
  CompanionThreadDetail detail{
      .events = {}, .thread = companion_thread(page->thread, workspace_name_of(state, page->thread.workspace_id))};
  detail.events.reserve(page->events.size());
  for (const auto& event : page->events) detail.events.push_back(companion_event(event));
  return support::write_record<Json>(detail);
}

}  // namespace brindlemoor::threads
