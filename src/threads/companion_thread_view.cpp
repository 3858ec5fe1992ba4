#include "threads/companion_thread_view.hpp"

#include <array>

#include "companion/companion_hashed_id.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "support/utf8.hpp"
#include "threads/thread_events.hpp"
#include "workspaces/desktop_snapshot_json.hpp"

namespace brindlemoor::threads {

namespace {

using Json = nlohmann::ordered_json;

Json companion_optional_text(const std::optional<std::string>& text) { return storage::optional_value<Json>(text); }

Json companion_event_json(const WorkspaceThreadEvent& event) {
  Json out = Json::object();
  out["id"] = event.id;
  out["itemId"] = companion_optional_text(companion::companion_hashed_id(event.item_id));
  out["turnId"] = companion_optional_text(companion::companion_hashed_id(event.turn_id));
  out["kind"] = thread_event_kind_text(event.kind);
  out["occurredAt"] = event.occurred_at;
  out["role"] = companion_optional_text(event.role);
  out["sequence"] = event.sequence;
  out["status"] = companion_optional_text(event.status);
  out["text"] =
      event.text ? Json(std::string(support::cut_at_char_count(*event.text, companion_event_text_chars))) : Json();
  out["title"] = companion_optional_text(event.title);
  return out;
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
  // The thread's own JSON form without paths, commits, provider identifiers
  // and the counters the phone has no use for.
  static constexpr std::array<std::string_view, 14> kept = {
      "agent",          "appliedAt", "branchName", "effort", "id",     "lastError", "model",
      "permissionMode", "status",    "tabId",      "title",  "unread", "updatedAt", "workspaceId"};
  auto full = serialize_workspace_thread(thread);
  Json out = Json::object();
  for (const auto key : kept) out[std::string(key)] = std::move(full[std::string(key)]);
  out["workspaceName"] = workspace_name;
  return out;
}

std::expected<nlohmann::ordered_json, std::string> companion_thread_detail(const core::ApplicationState& state,
                                                                           std::string_view thread_id) {
  auto page = load_workspace_thread_page(state, thread_id, std::nullopt, companion_detail_events);
  if (!page) return std::unexpected(std::move(page.error().message));
  Json events = Json::array();
  for (const auto& event : page->events) events.push_back(companion_event_json(event));
  Json out = Json::object();
  out["events"] = std::move(events);
  out["thread"] = companion_thread_json(page->thread, workspace_name_of(state, page->thread.workspace_id));
  return out;
}

}  // namespace brindlemoor::threads
