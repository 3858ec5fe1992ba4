#include "storage/migrations/workspace_tabs.hpp"

#include "storage/engine/query_value.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "storage/tables/team_definition.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;

// The elements of a JSON text whose top-level value is an array; nothing for
// any other text.
std::optional<json::array_t> parse_json_array(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_array()) return std::nullopt;
  return std::move(document->value.get_ref<json::array_t&>());
}

// The string elements, in order; elements of other types are skipped.
std::vector<std::string> collect_json_strings(const json::array_t& values) {
  std::vector<std::string> strings;
  for (const auto& value : values) {
    if (value.is_string()) strings.push_back(value.get<std::string>());
  }
  return strings;
}

std::optional<json> parse_json_object(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return std::nullopt;
  return std::move(document->value);
}

// The member `key` of an object when it is a string.
const std::string* string_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool is_string_member(const json& value, std::string_view key, std::string_view expected) {
  const std::string* found = string_member(value, key);
  return found != nullptr && *found == expected;
}

bool has_type(const json& value, std::string_view type) { return is_string_member(value, "type", type); }

// A first element of one of these kinds marks a list of tabs; anything else
// is a plain list of terminal profiles from before tabs existed (profiles
// carry `kind`, never `type`). Result tabs count too: wrapping a list that
// starts with one would bury the user's tabs inside a terminal tab.
bool is_tab_list(const json::array_t& tabs) {
  return has_type(tabs.front(), "editor") || has_type(tabs.front(), "terminal") || has_type(tabs.front(), "browser") ||
         has_type(tabs.front(), "result");
}

json terminal_tab(std::string active_terminal_id, json::array_t terminals) {
  return json{{"activeTerminalId", std::move(active_terminal_id)},
              {"id", support::new_uuid_text()},
              {"layout", "grid"},
              {"name", "Terminals"},
              {"terminals", std::move(terminals)},
              {"type", "terminal"}};
}

json default_terminal_tab() {
  std::string terminal_id = support::new_uuid_text();
  json profile{{"id", terminal_id}, {"kind", "powershell"}, {"name", "PowerShell 1"}};
  return terminal_tab(std::move(terminal_id), json::array_t{std::move(profile)});
}

json wrapping_terminal_tab(json::array_t profiles) {
  const std::string* first_id = string_member(profiles.front(), "id");
  std::string active_terminal_id = first_id != nullptr ? *first_id : support::new_uuid_text();
  return terminal_tab(std::move(active_terminal_id), std::move(profiles));
}

// The identifiers of the tabs that have one, in tab order.
std::vector<std::string> tab_ids_of(const json::array_t& tabs) {
  std::vector<std::string> ids;
  for (const auto& tab : tabs) {
    if (const std::string* id = string_member(tab, "id")) ids.push_back(*id);
  }
  return ids;
}

std::optional<std::string> selected_tab(const json::array_t& tabs, const std::vector<std::string>& tab_ids,
                                        const std::optional<std::string>& stored) {
  if (stored && std::ranges::find(tab_ids, *stored) != tab_ids.end()) return stored;
  if (const std::string* first = tabs.empty() ? nullptr : string_member(tabs.front(), "id")) return *first;
  return std::nullopt;
}

// A stored layout survives only as one leaf that lists exactly the tabs, in
// their order; split layouts are not kept.
bool layout_matches(const std::optional<std::string>& stored, const std::vector<std::string>& tab_ids) {
  if (!stored) return false;
  auto layout = parse_json_object(*stored);
  if (!layout || string_member(*layout, "activePaneId") == nullptr) return false;
  auto root = layout->find("root");
  if (root == layout->end() || !has_type(*root, "leaf")) return false;
  auto listed = root->find("tabIds");
  if (listed == root->end() || !listed->is_array()) return false;
  if (collect_json_strings(listed->get_ref<const json::array_t&>()) != tab_ids) return false;
  // The selected tab is always one of the tab identifiers.
  const std::string* active = string_member(*root, "activeTabId");
  return active == nullptr || std::ranges::find(tab_ids, *active) != tab_ids.end();
}

json single_leaf_layout(const std::vector<std::string>& tab_ids, const std::optional<std::string>& selected) {
  const std::string pane_id = support::new_uuid_text();
  json active_tab = selected ? json(*selected) : tab_ids.empty() ? json(nullptr) : json(tab_ids.front());
  return json{
      {"activePaneId", pane_id},
      {"root", {{"activeTabId", std::move(active_tab)}, {"id", pane_id}, {"tabIds", tab_ids}, {"type", "leaf"}}}};
}

struct StoredWorkspace {
  std::string id;
  std::string tabs;
  std::optional<std::string> active_tab_id;
  std::optional<std::string> pane_layout;
};

// The same texts as SQLite holds them for the current row: valid until the
// next step, and no copy of a row that needs nothing.
struct WorkspaceRow {
  std::string_view id;
  std::string_view tabs;
  std::optional<std::string_view> active_tab_id;
  std::optional<std::string_view> pane_layout;
};

constexpr std::string_view select_workspaces =
    "SELECT id, terminal_profiles_json, active_tab_id, pane_layout_json FROM workspaces";

StorageResult<WorkspaceRow> view_workspace(const Statement& row) {
  auto id = row.text_view(0);
  if (!id) return std::unexpected(id.error());
  auto tabs = row.text_view(1);
  if (!tabs) return std::unexpected(tabs.error());
  auto active = row.optional_text_view(2);
  if (!active) return std::unexpected(active.error());
  auto layout = row.optional_text_view(3);
  if (!layout) return std::unexpected(layout.error());
  return WorkspaceRow{*id, *tabs, *active, *layout};
}

std::optional<std::string> copy_of(const std::optional<std::string_view>& text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

StoredWorkspace copy_of(const WorkspaceRow& row) {
  return {std::string(row.id), std::string(row.tabs), copy_of(row.active_tab_id), copy_of(row.pane_layout)};
}

// Hands every workspace row to `on_row`, in the order the table yields them.
template <class OnRow>
StorageResult<void> for_each_workspace(Connection& connection, OnRow&& on_row) {
  auto rows = connection.prepare(select_workspaces);
  if (!rows) return std::unexpected(rows.error());
  return for_each_row(*rows, [&](const Statement& row) -> StorageResult<void> {
    auto workspace = view_workspace(row);
    if (!workspace) return std::unexpected(workspace.error());
    return on_row(*workspace);
  });
}

StorageResult<std::vector<StoredWorkspace>> read_workspaces(Connection& connection) {
  std::vector<StoredWorkspace> workspaces;
  auto read = for_each_workspace(connection, [&](const WorkspaceRow& row) -> StorageResult<void> {
    workspaces.push_back(copy_of(row));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return workspaces;
}

// Brings one row to the form the migration leaves, which a second migration
// leaves as it is.
StorageResult<void> migrate_one_workspace(Connection& connection, const StoredWorkspace& workspace) {
  json::array_t tabs = parse_json_array(workspace.tabs).value_or(json::array_t{});
  std::erase_if(tabs, [](const json& tab) { return has_type(tab, "tasks"); });
  if (tabs.empty()) {
    tabs.push_back(default_terminal_tab());
  } else if (!is_tab_list(tabs)) {
    json wrapped = wrapping_terminal_tab(std::move(tabs));
    tabs = json::array_t{std::move(wrapped)};
  }

  const std::vector<std::string> tab_ids = tab_ids_of(tabs);
  const std::optional<std::string> selected = selected_tab(tabs, tab_ids, workspace.active_tab_id);
  auto tabs_text = encode_json_for_storage(json(std::move(tabs)));
  if (!tabs_text) return std::unexpected(tabs_text.error());
  // After the first start the stored row is what this writes: rewriting every
  // row at every start only made the start wait for the disk.
  if (*tabs_text != workspace.tabs || selected != workspace.active_tab_id) {
    auto updated =
        connection.execute("UPDATE workspaces SET terminal_profiles_json = ?, active_tab_id = ? WHERE id = ?",
                           *tabs_text, selected, workspace.id);
    if (!updated) return std::unexpected(updated.error());
  }

  if (layout_matches(workspace.pane_layout, tab_ids)) return {};
  auto layout_text = encode_json_for_storage(single_leaf_layout(tab_ids, selected));
  if (!layout_text) return std::unexpected(layout_text.error());
  auto relaid =
      connection.execute("UPDATE workspaces SET pane_layout_json = ? WHERE id = ?", *layout_text, workspace.id);
  if (!relaid) return std::unexpected(relaid.error());
  return {};
}

// A digest of the three stored texts the migration reads (FNV-1a, 64 bits,
// with the parts told apart): equal digests mean the row is as it was left.
std::string row_digest(const WorkspaceRow& workspace) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  const auto add = [&](std::string_view bytes, char marker) {
    hash = (hash ^ static_cast<unsigned char>(marker)) * 0x100000001b3U;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
    hash = (hash ^ bytes.size()) * 0x100000001b3U;
  };
  add(workspace.tabs, 't');
  add(workspace.active_tab_id.value_or(""), workspace.active_tab_id ? 'a' : 'A');
  add(workspace.pane_layout.value_or(""), workspace.pane_layout ? 'l' : 'L');
  return fmt::format("{:016x}", hash);
}

// The rows known to be as the migration left them: "<id> <digest>" lines
// under `workspace_tabs_checked`, written in the order the table yields the
// rows. Rows asked for in that same order are matched line by line; only a
// list that has fallen out of step (a row added or removed since) is indexed
// by id.
class CheckedRows {
 public:
  explicit CheckedRows(std::string_view text) : text_(text), unread_(text) {}

  bool holds(std::string_view id, std::string_view digest) {
    if (in_step_) {
      const auto [line, rest] = next_line(unread_);
      if (const auto entry = split_entry(line); entry && entry->first == id && entry->second == digest) {
        unread_ = rest;
        return true;
      }
      in_step_ = false;
      by_id_ = index_by_id(text_);
    }
    const auto known = by_id_.find(id);
    return known != by_id_.end() && known->second == digest;
  }

  // True when every listed row was asked for in list order, and nothing else.
  bool matched_every_line_in_step() const { return in_step_ && unread_.empty(); }

 private:
  static std::pair<std::string_view, std::string_view> next_line(std::string_view text) {
    const auto end = std::min(text.find('\n'), text.size());
    return {text.substr(0, end), text.substr(std::min(end + 1, text.size()))};
  }

  // The id and the digest of a line; none for a line without a space.
  static std::optional<std::pair<std::string_view, std::string_view>> split_entry(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return std::pair{line.substr(0, space), line.substr(space + 1)};
  }

  // The first line of each id counts.
  static std::unordered_map<std::string_view, std::string_view> index_by_id(std::string_view text) {
    std::unordered_map<std::string_view, std::string_view> by_id;
    while (!text.empty()) {
      const auto [line, rest] = next_line(text);
      if (const auto entry = split_entry(line)) by_id.emplace(entry->first, entry->second);
      text = rest;
    }
    return by_id;
  }

  std::string_view text_;
  std::string_view unread_;
  bool in_step_ = true;
  std::unordered_map<std::string_view, std::string_view> by_id_;
};

// Whoever writes a workspace's tabs or removes a row, this build or another,
// marks them written: a start that finds no mark, with the triggers in
// place, has nothing to check and reads no row. The mark is added only when
// missing, without a conflict: an upsert's own conflict clause would take
// over a trigger's OR REPLACE and fail the write.
std::string written_triggers() {
  const std::string mark = fmt::format(
      "INSERT INTO runtime_meta (key, value) SELECT '{0}', '1' WHERE NOT EXISTS (SELECT 1 FROM runtime_meta WHERE "
      "key = '{0}');",
      meta_keys::workspace_tabs_written);
  std::string batch;
  for (const std::string_view trigger : {"workspace_tabs_inserted AFTER INSERT",
                                         "workspace_tabs_updated AFTER UPDATE OF terminal_profiles_json, "
                                         "active_tab_id, pane_layout_json",
                                         "workspace_tabs_deleted AFTER DELETE"}) {
    batch += fmt::format("CREATE TRIGGER IF NOT EXISTS {} ON workspaces BEGIN {} END;", trigger, mark);
  }
  return batch;
}

constexpr std::string_view nothing_written_since_checked =
    "SELECT (SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND name IN ('workspace_tabs_inserted', "
    "'workspace_tabs_updated', 'workspace_tabs_deleted')) = 3 AND NOT EXISTS (SELECT 1 FROM runtime_meta WHERE key "
    "= ?)";

// Every row compared with its digest in the list of those checked.
StorageResult<void> check_every_workspace(Connection& connection) {
  auto checked_text = read_runtime_meta(connection, meta_keys::workspace_tabs_checked);
  if (!checked_text) return std::unexpected(checked_text.error());
  // A row left as the migration wrote it would come out unchanged again:
  // only rows written since (or never checked) are copied and brought up to
  // date, instead of every workspace's JSON at every start.
  CheckedRows checked(checked_text->has_value() ? std::string_view(**checked_text) : std::string_view());
  std::vector<StoredWorkspace> stale;
  auto scanned = for_each_workspace(connection, [&](const WorkspaceRow& row) -> StorageResult<void> {
    if (!checked.holds(row.id, row_digest(row))) stale.push_back(copy_of(row));
    return {};
  });
  if (!scanned) return scanned;
  if (stale.empty() && checked.matched_every_line_in_step()) return {};

  for (const auto& workspace : stale) {
    if (auto migrated = migrate_one_workspace(connection, workspace); !migrated) return migrated;
  }
  // Every row now holds what the migration leaves: list them as they are.
  std::string now_checked;
  auto listed = for_each_workspace(connection, [&](const WorkspaceRow& row) -> StorageResult<void> {
    now_checked.append(row.id).append(" ").append(row_digest(row)).append("\n");
    return {};
  });
  if (!listed) return listed;
  return write_runtime_meta(connection, meta_keys::workspace_tabs_checked, now_checked);
}

}  // namespace

StorageResult<void> migrate_workspace_tabs(Connection& connection) {
  auto quiet = query_int64(connection, nothing_written_since_checked, meta_keys::workspace_tabs_written);
  if (!quiet) return std::unexpected(quiet.error());
  if (*quiet != 0) return {};
  if (auto checked = check_every_workspace(connection); !checked) return checked;
  // Last: the check's own writes mark the rows written too.
  if (auto triggers = connection.execute_batch(written_triggers()); !triggers) return triggers;
  auto cleared = connection.execute("DELETE FROM runtime_meta WHERE key = ?", meta_keys::workspace_tabs_written);
  if (!cleared) return std::unexpected(cleared.error());
  return {};
}

StorageResult<void> migrate_terminal_grid_default(Connection& connection) {
  auto done = read_runtime_meta(connection, meta_keys::terminal_grid_default);
  if (!done) return std::unexpected(done.error());
  if (*done) return {};

  auto workspaces = read_workspaces(connection);
  if (!workspaces) return std::unexpected(workspaces.error());

  for (const auto& workspace : *workspaces) {
    auto tabs = parse_json_array(workspace.tabs);
    if (!tabs) continue;
    bool changed = false;
    for (auto& tab : *tabs) {
      if (has_type(tab, "terminal") && is_string_member(tab, "layout", "tabs")) {
        tab["layout"] = "grid";
        changed = true;
      }
    }
    if (!changed) continue;
    auto tabs_text = encode_json_for_storage(json(std::move(*tabs)));
    if (!tabs_text) return std::unexpected(tabs_text.error());
    auto updated =
        connection.execute("UPDATE workspaces SET terminal_profiles_json = ? WHERE id = ?", *tabs_text, workspace.id);
    if (!updated) return std::unexpected(updated.error());
  }
  return write_runtime_meta(connection, meta_keys::terminal_grid_default, "complete");
}

}  // namespace brindlemoor::storage
