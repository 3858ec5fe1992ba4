#include "companion/views/companion_task_activity.hpp"

#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <unicode/ucasemap.h>

namespace brindlemoor::companion {
namespace {

constexpr std::size_t title_char_limit = 110;
constexpr std::string_view team_marker = "Brindlemoor team \"";
constexpr std::string_view plan_title_prefix = "Plan and coordinate: ";

struct CaseMapClose {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's full upper-case mapping, which may give more than one character.
std::string upper_case(std::string_view character) {
  thread_local std::unique_ptr<UCaseMap, CaseMapClose> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapClose>(ucasemap_open("", 0, &status));
  }();
  if (!map) return std::string(character);
  std::array<char, 32> upper{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucasemap_utf8ToUpper(map.get(), upper.data(), static_cast<int32_t>(upper.size()),
                                              character.data(), static_cast<int32_t>(character.size()), &status);
  if (U_FAILURE(status) || length < 0) return std::string(character);
  return std::string(upper.data(), static_cast<std::size_t>(length));
}

bool has_run_id(const runs::AgentTask& task, const std::optional<std::string>& id) {
  return id && std::ranges::find(task.runs, *id, &runs::AgentRun::id) != task.runs.end();
}

// The trimmed rest of the first line that starts with one of the prefixes
// and has more than white space after it.
std::optional<std::string> first_line_after(std::string_view prompt, std::initializer_list<std::string_view> prefixes) {
  for (;;) {
    const auto end = prompt.find('\n');
    auto line = prompt.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (const auto prefix : prefixes) {
      if (!line.starts_with(prefix)) continue;
      const auto rest = support::trim_white_space(line.substr(prefix.size()));
      if (!rest.empty()) return std::string(rest);
    }
    if (end == std::string_view::npos) break;
    prompt.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string agent_task_title(std::string_view text) {
  std::string collapsed;
  for (const auto word : support::split_white_space(text)) {
    if (!collapsed.empty()) collapsed.push_back(' ');
    collapsed.append(word);
  }
  std::string_view rest = collapsed;
  for (const std::string_view lead_in : {"please ", "can you ", "could you ", "i need you to ", "i want you to "}) {
    if (rest.size() >= lead_in.size() &&
        support::equals_ascii_case_insensitive(rest.substr(0, lead_in.size()), lead_in)) {
      rest.remove_prefix(lead_in.size());
      break;
    }
  }
  if (const auto stop = rest.find('.'); stop != std::string_view::npos) {
    rest = rest.substr(0, stop);
  } else if (const auto and_then = rest.find(" and then "); and_then != std::string_view::npos) {
    rest = rest.substr(0, and_then);
  } else if (const auto then = rest.find(" then "); then != std::string_view::npos) {
    rest = rest.substr(0, then);
  }
  rest = support::trim_white_space(rest);
  if (rest.empty()) return "Untitled agent task";
  const auto first = support::cut_at_char_count(rest, 1);
  std::string title = upper_case(first) + std::string(rest.substr(first.size()));
  if (support::count_chars(title) <= title_char_limit) return title;
  return std::string(support::cut_at_char_count(title, title_char_limit - 3)) + "\u2026";
}

std::optional<std::string> team_name_from_prompt(std::string_view prompt) {
  const auto marker = prompt.find(team_marker);
  if (marker == std::string_view::npos) return std::nullopt;
  auto rest = prompt.substr(marker + team_marker.size());
  rest = rest.substr(0, rest.find(team_marker));
  return std::string(rest.substr(0, rest.find('"')));
}

CompanionTaskActivity classify_companion_task(const std::vector<teams::TeamRunSummary>& team_runs,
                                              const runs::AgentTask& task) {
  const auto& prompt = task.prompt;
  for (const auto& team_run : team_runs) {
    const auto& items = team_run.work_items;
    const auto item = std::ranges::find_if(items, [&](const auto& w) { return has_run_id(task, w.agent_run_id); });
    if (task.team_run_id != team_run.id && !has_run_id(task, team_run.orchestrator_agent_run_id) && item == items.end())
      continue;
    if (item != items.end()) {
      return {item->instructions, item->title.empty() ? "Untitled work item" : item->title, team_run.team.name,
              "swarm-work-item"};
    }
    return {prompt, std::string(plan_title_prefix) + agent_task_title(prompt), team_run.team.name,
            "swarm-orchestrator"};
  }

  if (auto assignment = first_line_after(prompt, {"Assignment:"}))
    return {*assignment, *assignment, team_name_from_prompt(prompt), "swarm-work-item"};
  if (auto goal = first_line_after(prompt, {"User goal:", "Overall goal:"});
      goal && prompt.find("Brindlemoor team") != std::string::npos) {
    return {*goal, std::string(plan_title_prefix) + agent_task_title(*goal), team_name_from_prompt(prompt),
            "swarm-orchestrator"};
  }
  return {prompt, agent_task_title(prompt), std::nullopt, "agent-task"};
}

}  // namespace brindlemoor::companion
