#include "workspaces/records/workspace_tabs.hpp"

#include <type_traits>

namespace brindlemoor::workspaces {

using nlohmann::json;
using support::field;
using support::left_out_when_none;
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
       field("name", &R::name), field("terminals", &R::terminals), left_out_when_none(field("sizes", &R::sizes)),
       left_out_when_none(field("viewMode", &R::view_mode))});
  return reader;
}

const RecordReader<BrowserTab>& record_reader(Tag<BrowserTab>) {
  using R = BrowserTab;
  static const RecordReader<R> reader(
      "WorkspaceTab::Browser", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("url", &R::url),
       left_out_when_none(field("viewport", &R::viewport))});
  return reader;
}

const RecordReader<EditorTab>& record_reader(Tag<EditorTab>) {
  using R = EditorTab;
  static const RecordReader<R> reader(
      "WorkspaceTab::Editor", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("relativePath", &R::relative_path),
       left_out_when_none(field("sourceThreadId", &R::source_thread_id)), field("viewMode", &R::view_mode)});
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

template <class Json>
Json write_workspace_tab(const WorkspaceTab& tab) {
  return support::write_record<Json>(tab);
}

template <class Json>
Json write_workspace_tabs(const std::vector<WorkspaceTab>& tabs) {
  if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
    return support::write_records(tabs);
  } else {
    return Json(support::write_records(tabs));
  }
}

template json write_workspace_tab<json>(const WorkspaceTab&);
template nlohmann::ordered_json write_workspace_tab<nlohmann::ordered_json>(const WorkspaceTab&);
template json write_workspace_tabs<json>(const std::vector<WorkspaceTab>&);
template nlohmann::ordered_json write_workspace_tabs<nlohmann::ordered_json>(const std::vector<WorkspaceTab>&);

}  // namespace brindlemoor::workspaces
