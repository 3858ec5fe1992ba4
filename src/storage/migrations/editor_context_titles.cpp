#include "storage/migrations/editor_context_titles.hpp"

#include "support/json/json_text.hpp"
#include "support/text/control_characters.hpp"
#include "support/text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;

struct EditorAction {
  std::string_view action;
  std::string_view prompt;  // the first user message of the thread begins with it
  std::string_view verb;
};

constexpr std::array<EditorAction, 5> editor_actions{{
    {"review", "Review the selected code for correctness, regressions, security, and missing tests.", "Review"},
    {"inline-edit", "Propose a focused edit for the selected code.", "Edit"},
    {"plan", "Create a concise implementation plan for improving or changing the selected code.", "Plan changes to"},
    {"ask", "Explain the selected code and answer the user's question about it.", "Explain"},
    {"agent", "Work on the selected code as the starting point for this task.", "Update"},
}};

// Old titles were the prompt cut to this many characters, mostly followed by
// an ellipsis. The prompts are ASCII, so characters are bytes here.
constexpr std::size_t old_title_length = 80;
constexpr std::string_view ellipsis = "\u2026";

// An agent request made from a file comment starts with this and carries the
// comment on a line that begins with "Body: ".
constexpr std::string_view comment_action_marker = "Use the existing editor Agent action to address this comment.";
constexpr std::string_view body_prefix = "Body: ";

constexpr std::size_t file_name_limit = 55;
constexpr std::size_t detail_limit = 58;

const EditorAction* find_action(std::string_view action) {
  auto it = std::ranges::find(editor_actions, action, &EditorAction::action);
  return it == editor_actions.end() ? nullptr : &*it;
}

bool is_old_title(std::string_view title, std::string_view prompt) {
  const std::string_view cut = prompt.substr(0, old_title_length);
  return title == cut || (title.starts_with(cut) && title.substr(cut.size()) == ellipsis);
}

bool is_white_space_char(std::string_view character) { return support::trim_white_space(character).empty(); }

// White-space runs become single spaces (none at the ends), control
// characters go, and the result is cut to `limit` bytes without splitting a
// character or adding an ellipsis.
std::string clean_title_part(std::string_view text, std::size_t limit) {
  std::string joined;
  bool gap = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = text.substr(at, support::char_length_at(text, at));
    at += character.size();
    if (is_white_space_char(character)) {
      gap = !joined.empty();
      continue;
    }
    if (gap) joined += ' ';
    gap = false;
    joined += character;
  }
  std::string cleaned;
  for (std::size_t at = 0; at < joined.size();) {
    const std::string_view character = std::string_view(joined).substr(at, support::char_length_at(joined, at));
    at += character.size();
    if (!support::is_control_character(character)) cleaned += character;
  }
  return std::string(support::cut_at_byte_limit(cleaned, limit));
}

std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The comment text of an agent request made from a file comment.
std::optional<std::string_view> comment_body(std::string_view request) {
  for (std::size_t start = 0; start <= request.size();) {
    const std::size_t end = std::min(request.find('\n', start), request.size());
    const std::string_view line = trim_start(request.substr(start, end - start));
    if (line.starts_with(body_prefix)) return line.substr(body_prefix.size());
    start = end + 1;
  }
  return std::nullopt;
}

// What an agent request asks for, as the front of its title; none when it
// asks for nothing in particular.
std::optional<std::string> agent_detail(std::string_view request) {
  std::string_view detail;
  if (request.starts_with(comment_action_marker)) {
    auto body = comment_body(request);
    if (!body) return std::nullopt;
    detail = *body;
  } else {
    detail = request.substr(0, request.find('\n'));
  }
  if (support::trim_white_space(detail).empty()) return std::nullopt;
  // Comments reach the request with these entities escaped.
  std::string text(detail);
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&amp;", "&");
  return clean_title_part(text, detail_limit);
}

struct TitledThread {
  std::string id;
  std::string title;
  std::string first_message;
  std::string payload;
};

// The title for a thread, or none when the thread keeps its own.
std::optional<std::string> new_title(const TitledThread& thread) {
  auto payload = support::parse_json_document(thread.payload, support::DuplicateKeys::keep_last);
  if (!payload || !payload->value.is_object()) return std::nullopt;
  auto context = payload->value.find("editorContext");
  if (context == payload->value.end() || !context->is_object()) return std::nullopt;
  auto action_value = context->find("action");
  auto path_value = context->find("relativePath");
  if (action_value == context->end() || !action_value->is_string()) return std::nullopt;
  if (path_value == context->end() || !path_value->is_string()) return std::nullopt;

  const EditorAction* action = find_action(action_value->get_ref<const std::string&>());
  if (action == nullptr || !is_old_title(thread.title, action->prompt)) return std::nullopt;

  const std::string_view message = thread.first_message;
  const std::string_view request =
      support::trim_white_space(message.starts_with(action->prompt) ? message.substr(action->prompt.size()) : "");
  const std::string_view path = path_value->get_ref<const std::string&>();
  const std::string file_name = clean_title_part(path.substr(path.find_last_of("/\\") + 1), file_name_limit);

  if (action->action == "agent") {
    if (auto detail = agent_detail(request)) return *detail + " \u00B7 " + file_name;
  }
  return std::string(action->verb) + " " + file_name;
}

// Threads without a custom title whose first user message carries an editor
// context. A payload that is not valid JSON must not reach json_type, which
// would fail the whole query: CASE keeps it out.
constexpr std::string_view candidate_query =
    "SELECT t.id,t.title,COALESCE(e.text,''),e.payload_json FROM workspace_threads t "
    "JOIN workspace_thread_events e ON e.thread_id=t.id AND e.sequence=(SELECT MIN(sequence) FROM "
    "workspace_thread_events WHERE thread_id=t.id AND kind='user-message') "
    "WHERE t.title_is_custom=0 AND e.kind='user-message' "
    "AND CASE WHEN json_valid(e.payload_json) THEN json_type(e.payload_json,'$.editorContext') END='object'";

StorageResult<std::vector<TitledThread>> read_candidates(Connection& connection) {
  auto rows = connection.prepare(candidate_query);
  if (!rows) return std::unexpected(rows.error());
  std::vector<TitledThread> threads;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    TitledThread thread;
    for (auto [column, value] : {std::pair{0, &thread.id}, std::pair{1, &thread.title},
                                 std::pair{2, &thread.first_message}, std::pair{3, &thread.payload}}) {
      auto text = rows->text(column);
      if (!text) return std::unexpected(text.error());
      *value = std::move(*text);
    }
    threads.push_back(std::move(thread));
  }
  return threads;
}

StorageResult<void> retitle_threads(Connection& connection) {
  auto threads = read_candidates(connection);
  if (!threads) return std::unexpected(threads.error());
  for (const auto& thread : *threads) {
    auto title = new_title(thread);
    if (!title) continue;
    auto updated =
        connection.execute("UPDATE workspace_threads SET title=? WHERE id=? AND title_is_custom=0", *title, thread.id);
    if (!updated) return std::unexpected(updated.error());
  }
  return {};
}

}  // namespace

StorageResult<void> migrate_editor_context_titles(DatabaseHandle& handle) {
  return with_immediate_transaction(handle, retitle_threads);
}

}  // namespace brindlemoor::storage
