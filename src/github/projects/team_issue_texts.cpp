#include "github/projects/team_issue_texts.hpp"

#include "github/projects/project_item_rules.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

namespace brindlemoor::github {
namespace {

constexpr std::size_t max_slug_chars = 80;
constexpr std::size_t max_parent_title_chars = 160;
constexpr std::string_view run_marker_start = "<!-- brindlemoor-run:";
constexpr std::string_view work_item_marker = ";work-item:";

std::string run_marker_comment(std::string_view run_id) { return fmt::format("{}{} -->", run_marker_start, run_id); }

// Text the user chose that follows the marker would otherwise be read as a
// piece of it; removing a word can join its neighbours into a new one, so
// this repeats until neither word is left.
std::string without_marker_words(std::string_view text) {
  std::string kept(text);
  for (bool removed = true; removed;) {
    removed = false;
    for (const std::string_view word : {run_marker_word, work_item_marker}) {
      if (const auto at = kept.find(word); at != std::string::npos) {
        kept.erase(at, word.size());
        removed = true;
      }
    }
  }
  return kept;
}

}  // namespace

std::string slugify_title(std::string_view text) {
  std::string slug;
  for (const char c : text) {
    // Each byte of a character outside ASCII becomes "-"; the run merges to one.
    if (support::is_ascii_alnum(c)) {
      slug += support::ascii_lower(c);
    } else if (!slug.ends_with('-')) {
      slug += '-';
    }
  }
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return {};
  slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  if (slug.size() > max_slug_chars) slug.resize(max_slug_chars);
  return slug;
}

std::vector<IssueLabel> team_run_labels(std::string_view team_name, std::string_view run_id) {
  return {{"brindlemoor", "5FE1B3"},
          {"team:" + slugify_title(team_name), "4B82C3"},
          {"run:" + std::string(run_id.substr(0, 8)), "6F42C1"}};
}

IssueLabel worker_label(const std::optional<std::string>& member_name) {
  return {"worker:" + slugify_title(member_name ? *member_name : "worker"), "0E8A16"};
}

std::string parent_issue_title(std::string_view prompt) {
  while (true) {
    const auto end = prompt.find('\n');
    const std::string_view line = support::trim_white_space(prompt.substr(0, end));
    if (!line.empty()) return std::string(support::cut_at_char_count(line, max_parent_title_chars));
    if (end == std::string_view::npos) return "Brindlemoor agent swarm run";
    prompt.remove_prefix(end + 1);
  }
}

std::string parent_issue_body(std::string_view prompt, std::string_view run_id, std::string_view team_name) {
  return fmt::format("{}\n\n{}\n\nManaged by Brindlemoor team **{}**.", prompt, run_marker_comment(run_id),
                     without_marker_words(team_name));
}

std::string work_item_issue_body(const teams::TeamPlanWorkItem& item, std::string_view run_id) {
  std::string criteria;
  for (const auto& criterion : item.completion_criteria) {
    if (!criteria.empty()) criteria += '\n';
    criteria += "- " + criterion;
  }
  return fmt::format("{}\n\n### Completion criteria\n{}\n\n{}{}{}{} -->", item.instructions, criteria, run_marker_start,
                     run_id, work_item_marker, item.id);
}

std::optional<std::string> parse_board_issue_marker(std::string_view body) {
  const auto marker = body.rfind(run_marker_start);
  if (marker == std::string_view::npos) return std::nullopt;
  const auto item = body.find(work_item_marker, marker + run_marker_start.size());
  if (item == std::string_view::npos) return std::nullopt;
  const std::size_t start = item + work_item_marker.size();
  for (std::size_t end = start; end < body.size(); ++end) {
    if (body[end] == '>' || support::white_space_length_at(body, end) > 0) {
      if (end == start) return std::nullopt;
      return std::string(body.substr(start, end - start));
    }
  }
  return std::nullopt;
}

}  // namespace brindlemoor::github
