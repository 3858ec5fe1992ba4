#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include "support/json/json_text_writer.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/snapshot/task_json.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace brindlemoor::workspaces {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// One member of the answer: its key and where the snapshot holds it. How it
// is written follows from the member's type, the same in both forms.
template <class T>
struct SnapshotMember {
  std::string_view key;
  T DesktopSnapshot::*held;
};

// The answer's members in the order of its text; the value form sorts them.
// `listed` is none of them: it only lends its kept texts to the summaries.
// Nothing reads a snapshot back, and what its kept lists hold beside their
// text (the rows each task was read from, the listed workspaces) is in no
// answer, so this declaration has no reading half.
constexpr std::tuple snapshot_members{
    SnapshotMember{"agents", &DesktopSnapshot::agents},
    SnapshotMember{"checks", &DesktopSnapshot::checks},
    SnapshotMember{"events", &DesktopSnapshot::events},
    SnapshotMember{"preferences", &DesktopSnapshot::preferences},
    SnapshotMember{"projects", &DesktopSnapshot::projects},
    SnapshotMember{"resources", &DesktopSnapshot::resources},
    SnapshotMember{"runtime", &DesktopSnapshot::runtime},
    SnapshotMember{"runningWorkspaceIds", &DesktopSnapshot::running_workspace_ids},
    SnapshotMember{"teamRuns", &DesktopSnapshot::team_runs},
    SnapshotMember{"teamBoards", &DesktopSnapshot::team_boards},
    SnapshotMember{"teams", &DesktopSnapshot::teams},
    SnapshotMember{"tasks", &DesktopSnapshot::tasks},
    SnapshotMember{"terminalProfiles", &DesktopSnapshot::terminal_profiles},
    SnapshotMember{"terminals", &DesktopSnapshot::terminals},
    SnapshotMember{"usageLimits", &DesktopSnapshot::usage_limits},
    SnapshotMember{"workspace", &DesktopSnapshot::workspace},
    SnapshotMember{"workspaces", &DesktopSnapshot::workspaces},
};

template <class Visit>
void for_each_snapshot_member(const Visit& visit) {
  std::apply([&](const auto&... member) { (visit(member.key, member.held), ...); }, snapshot_members);
}

// A list whose compact text was written when it was made.
template <class T>
concept KeptTextList = requires(const T& list) {
  { list.text() } -> std::convertible_to<std::string_view>;
};

// A member as a value: records by their tables, kept lists element by element.
template <class T>
json snapshot_member_value(const T& value) {
  if constexpr (std::is_same_v<T, json> || std::is_same_v<T, ordered_json> || std::is_same_v<T, std::string>) {
    return json(value);
  } else if constexpr (support::NestedRecord<T>) {
    return support::write_record<json>(value);
  } else if constexpr (std::is_same_v<T, std::optional<WorkspaceSummary>>) {
    return value ? snapshot_member_value(*value) : json(nullptr);
  } else if constexpr (std::is_same_v<T, SharedTaskList>) {
    // A task kept as text alone is read back from it: its record lacks its
    // runs' output and events.
    json out = json::array();
    for (std::size_t i = 0; i < value.size(); ++i) {
      out.push_back(value.details_read(i) ? snapshot_member_value(value[i])
                                          : json::parse(value.task_text(i), nullptr, false));
    }
    return out;
  } else {
    json out = json::array();
    for (const auto& item : value) out.push_back(snapshot_member_value(item));
    return out;
  }
}

// A listed workspace's kept text when it was written from an equal summary.
void write_listed_summary(support::JsonTextWriter& out, const ListedWorkspaces& listed, std::size_t at,
                          const WorkspaceSummary& summary) {
  // The snapshot's own summaries are the listed ones themselves; only one
  // made otherwise needs comparing.
  if (at < listed.size() && (&listed[at]->summary == &summary || listed[at]->summary == summary))
    return out.raw(listed[at]->text);
  write_workspace_summary_text(out, summary);
}

// A member straight into the answer's text, with the bytes of its value's
// compact dump: kept lists and listed workspaces as the text kept for them.
template <class T>
void write_snapshot_member_text(support::JsonTextWriter& out, const T& value, const ListedWorkspaces& listed) {
  if constexpr (requires { value.write_text(out); }) {
    value.write_text(out);  // kept in parts, each copied once, into the answer
  } else if constexpr (KeptTextList<T>) {
    out.raw(value.text());
  } else if constexpr (std::is_same_v<T, json>) {
    out.value(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (support::NestedRecord<T>) {
    out.value(support::write_record<ordered_json>(value));
  } else if constexpr (std::is_same_v<T, std::optional<WorkspaceSummary>>) {
    if (!value) return out.null();
    const auto same_id =
        std::ranges::find_if(listed, [&](const auto& entry) { return entry->summary.id == value->id; });
    write_listed_summary(out, listed, static_cast<std::size_t>(same_id - listed.begin()), *value);
  } else if constexpr (std::is_same_v<T, SharedWorkspaceSummaries>) {
    out.begin_array();
    for (std::size_t i = 0; i < value.size(); ++i) write_listed_summary(out, listed, i, value[i]);
    out.end_array();
  } else {
    out.begin_array();
    for (const auto& item : value) write_snapshot_member_text(out, item, listed);
    out.end_array();
  }
}

}  // namespace

// No tree of the whole snapshot is built only to be dumped.
std::string encode_desktop_snapshot(DesktopSnapshot snapshot) {
  const DesktopSnapshot& s = snapshot;
  std::string text;
  text.reserve(std::size_t{16'384} + s.workspaces.size() * 1'024 + s.tasks.text_size());
  support::JsonTextWriter out(text);
  out.begin_object();
  for_each_snapshot_member([&](std::string_view key, auto held) {
    out.key(key);
    write_snapshot_member_text(out, s.*held, s.listed);
  });
  out.end_object();
  return text;
}

nlohmann::json serialize_state_snapshot(const DesktopSnapshot& snapshot) {
  json out = json::object();
  for_each_snapshot_member(
      [&](std::string_view key, auto held) { out.emplace(key, snapshot_member_value(snapshot.*held)); });
  return out;
}

std::expected<nlohmann::json, ipc::CommandError> load_desktop_state_snapshot_json(const core::ApplicationState& state) {
  auto snapshot = load_desktop_snapshot(state, std::nullopt);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  try {
    return serialize_state_snapshot(*snapshot);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(errors::desktop_operation_failed());
  }
}

}  // namespace brindlemoor::workspaces
