#include "workspaces/workspace_tabs.hpp"

#include "storage/preferences/preference_writing.hpp"
#include "support/json_objects.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using support::field;
using support::tagged_variant;
using support::UnknownKeys;

namespace {

constexpr std::array<std::string_view, 4> layout_words{"tabs", "split-horizontal", "split-vertical", "grid"};
constexpr std::array<std::string_view, 2> terminal_view_words{"terminals", "threads"};
constexpr std::array<std::string_view, 4> viewport_words{"responsive", "desktop", "tablet", "mobile"};
constexpr std::array<std::string_view, 3> editor_view_words{"source", "preview", "split"};
constexpr std::array<std::string_view, 6> panel_words{"overview", "output", "changes", "files", "terminal", "thread"};

}  // namespace

std::span<const std::string_view> enum_names(Tag<TerminalTabLayout>) { return layout_words; }
std::span<const std::string_view> enum_names(Tag<TerminalTabViewMode>) { return terminal_view_words; }
std::span<const std::string_view> enum_names(Tag<BrowserTabViewport>) { return viewport_words; }
std::span<const std::string_view> enum_names(Tag<EditorTabViewMode>) { return editor_view_words; }
std::span<const std::string_view> enum_names(Tag<ResultTabPanel>) { return panel_words; }

const RecordReader<TerminalTab>& record_reader(Tag<TerminalTab>) {
  using R = TerminalTab;
  static const RecordReader<R> reader(
      "WorkspaceTab::Terminal", UnknownKeys::refuse,
      {field("activeTerminalId", &R::active_terminal_id), field("id", &R::id), field("layout", &R::layout),
       field("name", &R::name), field("terminals", &R::terminals), field("sizes", &R::sizes),
       field("viewMode", &R::view_mode)});
  return reader;
}

const RecordReader<BrowserTab>& record_reader(Tag<BrowserTab>) {
  using R = BrowserTab;
  static const RecordReader<R> reader(
      "WorkspaceTab::Browser", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("url", &R::url), field("viewport", &R::viewport)});
  return reader;
}

const RecordReader<EditorTab>& record_reader(Tag<EditorTab>) {
  using R = EditorTab;
  static const RecordReader<R> reader(
      "WorkspaceTab::Editor", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("relativePath", &R::relative_path),
       field("sourceThreadId", &R::source_thread_id), field("viewMode", &R::view_mode)});
  return reader;
}

const RecordReader<ResultTab>& record_reader(Tag<ResultTab>) {
  using R = ResultTab;
  static const RecordReader<R> reader(
      "WorkspaceTab::Result", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("panel", &R::panel), field("reference", &R::reference)});
  return reader;
}

const TaggedReader<WorkspaceTab>& tagged_reader(Tag<WorkspaceTab>) {
  using E = WorkspaceTab;
  static const TaggedReader<E> reader(
      "WorkspaceTab", "type",
      {tagged_variant<E, TerminalTab>("terminal"), tagged_variant<E, BrowserTab>("browser"),
       tagged_variant<E, EditorTab>("editor"), tagged_variant<E, ResultTab>("result")});
  return reader;
}

const std::string& WorkspaceTab::id() const {
  return std::visit([](const auto& tab) -> const std::string& { return tab.id; }, value);
}

std::expected<std::vector<WorkspaceTab>, std::string> decode_workspace_tabs(const json& value) {
  std::vector<WorkspaceTab> tabs;
  if (auto read = support::detail::read_value(value, tabs); !read) return std::unexpected(std::move(read.error()));
  return tabs;
}

namespace {

using storage::word;

template <class Json>
Json write_tab(const TerminalTab& tab) {
  Json out = support::json_object_with_room<Json>(8);
  out["type"] = "terminal";
  out["activeTerminalId"] = tab.active_terminal_id;
  out["id"] = tab.id;
  out["layout"] = word(tab.layout);
  out["name"] = tab.name;
  Json terminals = Json::array();
  for (const auto& profile : tab.terminals) terminals.push_back(write_terminal_profile<Json>(profile));
  out["terminals"] = std::move(terminals);
  if (tab.sizes) out["sizes"] = write_terminal_grid_sizes<Json>(*tab.sizes);
  if (tab.view_mode) out["viewMode"] = word(*tab.view_mode);
  return out;
}

template <class Json>
Json write_tab(const BrowserTab& tab) {
  Json out = support::json_object_with_room<Json>(5);
  out["type"] = "browser";
  out["id"] = tab.id;
  out["name"] = tab.name;
  out["url"] = tab.url;
  if (tab.viewport) out["viewport"] = word(*tab.viewport);
  return out;
}

template <class Json>
Json write_tab(const EditorTab& tab) {
  Json out = support::json_object_with_room<Json>(6);
  out["type"] = "editor";
  out["id"] = tab.id;
  out["name"] = tab.name;
  out["relativePath"] = tab.relative_path;
  if (tab.source_thread_id) out["sourceThreadId"] = *tab.source_thread_id;
  out["viewMode"] = word(tab.view_mode);
  return out;
}

template <class Json>
Json write_tab(const ResultTab& tab) {
  Json out = support::json_object_with_room<Json>(5);
  out["type"] = "result";
  out["id"] = tab.id;
  out["name"] = tab.name;
  out["panel"] = word(tab.panel);
  out["reference"] = write_workspace_result_reference<Json>(tab.reference);
  return out;
}

}  // namespace

template <class Json>
Json write_workspace_tab(const WorkspaceTab& tab) {
  return std::visit([](const auto& variant) { return write_tab<Json>(variant); }, tab.value);
}

template <class Json>
Json write_workspace_tabs(const std::vector<WorkspaceTab>& tabs) {
  Json out = Json::array();
  for (const auto& tab : tabs) out.push_back(write_workspace_tab<Json>(tab));
  return out;
}

template json write_workspace_tab<json>(const WorkspaceTab&);
template nlohmann::ordered_json write_workspace_tab<nlohmann::ordered_json>(const WorkspaceTab&);
template json write_workspace_tabs<json>(const std::vector<WorkspaceTab>&);
template nlohmann::ordered_json write_workspace_tabs<nlohmann::ordered_json>(const std::vector<WorkspaceTab>&);

}  // namespace brindlemoor::workspaces
