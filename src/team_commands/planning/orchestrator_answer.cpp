#include "team_commands/planning/orchestrator_answer.hpp"

#include <algorithm>
#include <array>

#include "support/json/json_text.hpp"
#include "support/text/control_characters.hpp"
#include "support/text/terminal_escapes.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/planning/team_plan_reader.hpp"

namespace brindlemoor::team_commands {
namespace {

constexpr int max_search_depth = 3;
constexpr char escape = '\x1b';
constexpr std::array<std::string_view, 8> work_item_keys{
    "assigneeMemberId",  "completionCriteria", "dependsOn", "fileHints", "id", "instructions", "title",
    "userReviewCriteria"};

bool is_work_item_object(const nlohmann::json& item) {
  if (!item.is_object()) return false;
  return std::ranges::all_of(item.items(), [](const auto& member) {
    return std::ranges::find(work_item_keys, member.key()) != work_item_keys.end();
  });
}

bool has_plan_shape(const nlohmann::json& value) {
  if (!value.is_object() || value.size() != 2 || !value.contains("items") || !value.contains("summary")) return false;
  const auto& items = value["items"];
  return items.is_array() && std::ranges::all_of(items, is_work_item_object);
}

// One JSON value; a key written twice anywhere refuses it.
std::optional<nlohmann::json> parse_strictly(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

}  // namespace

std::string strip_terminal_controls(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    if (text[index] == escape) {
      index = support::escape_sequence_end(text, index, support::EscapeForms::with_os_commands);
      continue;
    }
    const std::string_view character = text.substr(index, support::char_length_at(text, index));
    if (!support::is_control_character(character)) cleaned += character;
    index += character.size();
  }
  return cleaned;
}

std::vector<std::string_view> plan_candidates(std::string_view cleaned) {
  std::vector<std::string_view> candidates;
  const std::string_view trimmed = support::trim_white_space(cleaned);
  if (trimmed.starts_with('{') && trimmed.ends_with('}')) candidates.push_back(trimmed);

  bool in_string = false;
  bool escaped = false;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    const char c = cleaned[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == '}' && depth > 0) {
      if (--depth == 0) candidates.push_back(cleaned.substr(start, i + 1 - start));
    }
  }
  return candidates;
}

std::optional<teams::TeamPlan> find_team_plan_in_json(const nlohmann::json& value, int depth) {
  if (depth > max_search_depth) return std::nullopt;
  if (has_plan_shape(value)) {
    if (auto plan = read_team_plan(value)) return std::move(*plan);
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (const auto inner = parse_strictly(text)) return find_team_plan_in_json(*inner, depth + 1);
    // An agent's final text, such as Claude Code's result, holds the plan the
    // way a model writes it: in a code fence, or between sentences.
    const std::string cleaned = strip_terminal_controls(text);
    for (const std::string_view candidate : plan_candidates(cleaned)) {
      const auto inner = parse_strictly(candidate);
      if (!inner) continue;
      if (auto plan = find_team_plan_in_json(*inner, depth + 1)) return plan;
    }
    return std::nullopt;
  }
  if (value.is_array() || value.is_object()) {
    // An object's members iterate in ascending byte order of their keys.
    for (const auto& element : value) {
      if (auto plan = find_team_plan_in_json(element, depth + 1)) return plan;
    }
  }
  return std::nullopt;
}

std::expected<teams::TeamPlan, PlanRejectionCategory> parse_team_plan_output(const teams::TeamSummary& team,
                                                                             std::string_view answer) {
  if (answer.size() > max_orchestrator_answer_bytes) return std::unexpected(PlanRejectionCategory::Unreadable);
  const std::string cleaned = strip_terminal_controls(answer);
  for (const std::string_view candidate : plan_candidates(cleaned)) {
    const auto value = parse_strictly(candidate);
    if (!value) continue;
    if (auto plan = find_team_plan_in_json(*value, 0)) return accept_orchestrator_plan(team, *plan);
  }
  return std::unexpected(PlanRejectionCategory::Unreadable);
}

}  // namespace brindlemoor::team_commands
