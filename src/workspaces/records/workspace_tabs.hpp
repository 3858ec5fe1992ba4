#pragma once
// The tabs of a workspace, in display order: terminals, a web page, one file
// of the workspace, or the result of a piece of agent work. Decoding is
// strict: a key that a tab's type does not define rejects the whole list.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json/json_reader.hpp"
#include "workspaces/records/result_reference.hpp"
#include "workspaces/records/terminal_profiles.hpp"

namespace brindlemoor::workspaces {

enum class TerminalTabLayout : std::uint8_t { tabs, split_horizontal, split_vertical, grid };
std::span<const std::string_view> enum_names(Tag<TerminalTabLayout>);

enum class TerminalTabViewMode : std::uint8_t { terminals, threads };
std::span<const std::string_view> enum_names(Tag<TerminalTabViewMode>);

enum class BrowserTabViewport : std::uint8_t { responsive, desktop, tablet, mobile };
std::span<const std::string_view> enum_names(Tag<BrowserTabViewport>);

enum class EditorTabViewMode : std::uint8_t { source, preview, split };
std::span<const std::string_view> enum_names(Tag<EditorTabViewMode>);

enum class ResultTabPanel : std::uint8_t { overview, output, changes, files, terminal, thread };
std::span<const std::string_view> enum_names(Tag<ResultTabPanel>);

// Whether `active_terminal_id` names one of `terminals` is not checked.
struct TerminalTab {
  std::string active_terminal_id;
  std::string id;
  TerminalTabLayout layout = TerminalTabLayout::grid;
  std::string name;
  std::vector<TerminalProfile> terminals;
  std::optional<TerminalGridSizes> sizes;
  std::optional<TerminalTabViewMode> view_mode;

  bool operator==(const TerminalTab&) const = default;
};
const RecordReader<TerminalTab>& record_reader(Tag<TerminalTab>);

struct BrowserTab {
  std::string id;
  std::string name;
  std::string url;
  std::optional<BrowserTabViewport> viewport;

  bool operator==(const BrowserTab&) const = default;
};
const RecordReader<BrowserTab>& record_reader(Tag<BrowserTab>);

struct EditorTab {
  std::string id;
  std::string name;
  std::string relative_path;
  std::optional<std::string> source_thread_id;
  EditorTabViewMode view_mode = EditorTabViewMode::source;

  bool operator==(const EditorTab&) const = default;
};
const RecordReader<EditorTab>& record_reader(Tag<EditorTab>);

struct ResultTab {
  std::string id;
  std::string name;
  ResultTabPanel panel = ResultTabPanel::overview;
  WorkspaceResultReference reference;

  bool operator==(const ResultTab&) const = default;
};
const RecordReader<ResultTab>& record_reader(Tag<ResultTab>);

// Tagged by `type`: "terminal", "browser", "editor", "result".
struct WorkspaceTab {
  std::variant<TerminalTab, BrowserTab, EditorTab, ResultTab> value;

  const std::string& id() const;
  bool operator==(const WorkspaceTab&) const = default;
};
const TaggedReader<WorkspaceTab>& tagged_reader(Tag<WorkspaceTab>);

// An array of tab objects; the first tab that does not read fails the list.
std::expected<std::vector<WorkspaceTab>, std::string> decode_workspace_tabs(const nlohmann::json& value);

// `type` first and then the variant's keys in declared order in a
// nlohmann::ordered_json, every key sorted in a nlohmann::json. Optional
// members that are none are left out.
template <class Json>
Json write_workspace_tab(const WorkspaceTab& tab);
template <class Json>
Json write_workspace_tabs(const std::vector<WorkspaceTab>& tabs);

}  // namespace brindlemoor::workspaces
