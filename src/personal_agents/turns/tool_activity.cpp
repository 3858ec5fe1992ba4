#include "personal_agents/turns/tool_activity.hpp"

#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <vector>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::size_t title_char_limit = 2'000;
constexpr std::size_t tool_id_char_limit = 512;
constexpr std::size_t tool_word_char_limit = 64;
// Pieces of output are gathered only until they reach this many bytes, so
// that a large diff is never formatted whole.
constexpr std::size_t output_piece_byte_limit = 12'000;

const json* update_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

json update_member_or_null(const json& object, std::string_view key) {
  const json* found = update_member(object, key);
  return found == nullptr ? json() : *found;
}

std::optional<std::string> output_of(const json& content) {
  std::vector<std::string> pieces;
  std::size_t total = 0;
  for (const auto& element : content) {
    if (total >= output_piece_byte_limit) break;
    const json* type = update_member(element, "type");
    if (type == nullptr || !type->is_string()) continue;
    std::string piece;
    if (*type == "diff") {
      piece = value_text(update_member_or_null(element, "path")) + "\nBefore:\n" +
              value_text(update_member_or_null(element, "oldText")) + "\nAfter:\n" +
              value_text(update_member_or_null(element, "newText"));
    } else if (*type == "content") {
      const json* inner = update_member(element, "content");
      const json* text = inner == nullptr ? nullptr : update_member(*inner, "text");
      if (text == nullptr || !text->is_string()) continue;
      piece = value_text(*text);
    } else {
      continue;
    }
    total += piece.size();
    pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) joined += "\n\n";
    joined += pieces[index];
  }
  return truncate_chars(joined, tool_text_char_limit);
}

// A text word of the update, cut to its limit; none when it is not text.
std::optional<std::string> tool_word(const json& update, std::string_view key) {
  const json* value = update_member(update, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return truncate_chars(value->get_ref<const std::string&>(), tool_word_char_limit);
}

// What the update sets in the row's `tool`; what it does not carry stays.
ToolActivityChange tool_change(const json& update) {
  ToolActivityChange change{.status = tool_word(update, "status"),
                            .kind = tool_word(update, "kind"),
                            .input = std::nullopt,
                            .output = std::nullopt,
                            .updated_at = support::now_rfc3339_offset()};
  if (const json* input = update_member(update, "rawInput"); input != nullptr && !input->is_null()) {
    change.input = value_text(*input);
  }
  if (const json* content = update_member(update, "content"); content != nullptr && content->is_array()) {
    change.output = output_of(*content);
  } else if (const json* raw = update_member(update, "rawOutput"); raw != nullptr && !raw->is_null()) {
    change.output = value_text(*raw);
  }
  return change;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t limit) {
  const std::string_view kept = support::cut_at_char_count(text, limit);
  if (kept.size() == text.size()) return std::string(text);
  std::string cut(kept);
  cut += truncation_marker;
  return cut;
}

std::string value_text(const json& value) {
  if (value.is_string()) return truncate_chars(value.get_ref<const std::string&>(), tool_text_char_limit);
  return truncate_chars(value.dump(-1, ' ', false, json::error_handler_t::replace), tool_text_char_limit);
}

std::optional<json> build_tool_activity(const std::optional<json>& previous, const json& update, const json& agent,
                                        const std::optional<std::string>& turn_id) {
  const json* call_id = update_member(update, "toolCallId");
  if (call_id == nullptr || !call_id->is_string() || call_id->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  ToolActivityUpdate change{.text = std::nullopt, .tool = tool_change(update)};
  change.tool.turn_id = turn_id;
  json row;
  if (previous) {
    row = *previous;
    // The merge below builds `tool` afresh where the row holds no object.
    if (const auto tool = row.find("tool"); tool != row.end() && !tool->is_object()) row.erase(tool);
  } else {
    row = make_chat_row("activity", "Tool activity", &agent);
    change.tool.id = truncate_chars(call_id->get_ref<const std::string&>(), tool_id_char_limit);
  }
  if (const json* title = update_member(update, "title");
      title != nullptr && title->is_string() && !title->get_ref<const std::string&>().empty()) {
    change.text = truncate_chars(title->get_ref<const std::string&>(), title_char_limit);
  }
  row.update(record_json(change), /*merge_objects=*/true);
  return row;
}

const json* find_open_tool_activity(const ToolActivities& activities) {
  for (const auto& [id, row] : activities) {
    const json* tool = update_member(row, "tool");
    const json* status = tool == nullptr ? nullptr : update_member(*tool, "status");
    if (status == nullptr || (*status != "completed" && *status != "failed")) return &row;
  }
  return nullptr;
}

}  // namespace brindlemoor::personal_agents
