#include "agent_output/file_changes.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "agent_output/json_operations.hpp"
#include "agent_output/payload_bounds.hpp"
#include "agent_output/tool_payloads.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::size_t changes_read = 64;
constexpr std::size_t change_text_limit = 1'024;
constexpr std::string_view no_newline_marker = "\\ No newline at end of file";

// Calls `visit` with each line: the pieces between line feeds, without the
// empty piece after a final line feed.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// Words separated by runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size()) {
      const std::size_t space = support::white_space_length_at(text, at);
      if (space == 0) break;
      at += space;
    }
    const std::size_t start = at;
    while (at < text.size() && support::white_space_length_at(text, at) == 0) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

bool is_hunk_header(std::string_view line) {
  if (!line.starts_with("@@")) return false;
  const std::size_t close = line.find("@@", 2);
  if (close == std::string_view::npos) return false;
  const auto words = split_words(line.substr(2, close - 2));
  return words.size() >= 2 && is_hunk_range(words[0], '-') && is_hunk_range(words[1], '+');
}

void saturating_increment(std::uint64_t& count) {
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<FileChangeEntry> change_entry(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto path = element.find("path");
  if (path == element.end() || !path->is_string()) return std::nullopt;
  FileChangeEntry entry;
  set_clipped_text(entry.path, entry.path_truncated, path->get_ref<const std::string&>(), change_text_limit);
  const auto kind_value = element.find("kind");
  const json* kind = kind_value != element.end() ? &*kind_value : nullptr;
  entry.kind = normalize_change_kind(kind);
  const auto diff = element.find("diff");
  if (diff != element.end() && diff->is_string()) {
    const auto& text = diff->get_ref<const std::string&>();
    const auto statistics = diff_statistics(text, *entry.kind);
    entry.additions = statistics.additions;
    entry.deletions = statistics.deletions;
    set_clipped_text(entry.diff, entry.diff_truncated, text, change_text_limit);
    entry.diff_bytes = static_cast<std::uint64_t>(text.size());
  } else {
    entry.additions = nullptr;
    entry.deletions = nullptr;
  }
  if (kind != nullptr && kind->is_object()) {
    const auto move_path = kind->find("move_path");
    if (move_path != kind->end() && move_path->is_string()) {
      set_clipped_text(entry.move_path, entry.move_path_truncated, move_path->get_ref<const std::string&>(),
                       change_text_limit);
    }
  }
  return entry;
}

const json* changes_array(const json* item, const json& value) {
  for (const json* holder : {item, &value}) {
    if (holder == nullptr || !holder->is_object()) continue;
    const auto changes = holder->find("changes");
    if (changes != holder->end() && changes->is_array()) return &*changes;
  }
  return nullptr;
}

}  // namespace

std::string normalize_change_kind(const json* kind) {
  std::string raw;
  if (kind != nullptr && kind->is_string()) {
    raw = kind->get<std::string>();
  } else if (kind != nullptr && kind->is_object()) {
    raw = json_first_string_field(*kind, {"type"}).value_or("");
  }
  const std::string lowered = ascii_lower(raw);
  if (lowered == "add" || lowered == "new" || lowered == "create") return "add";
  if (lowered == "delete" || lowered == "remove") return "delete";
  if (lowered == "move" || lowered == "rename") return lowered;
  return "update";
}

bool is_hunk_range(std::string_view word, char sign) {
  if (word.empty() || word.front() != sign) return false;
  const std::string_view rest = word.substr(1);
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return all_digits(rest);
  const std::size_t second_end = rest.find(',', comma + 1);
  return all_digits(rest.substr(0, comma)) && all_digits(rest.substr(comma + 1, second_end - comma - 1));
}

std::uint64_t count_lines(std::string_view text) {
  std::uint64_t count = 0;
  for_each_line(text, [&](std::string_view) { ++count; });
  return count;
}

DiffStatistics diff_statistics(std::string_view diff, std::string_view kind) {
  DiffStatistics statistics;
  bool has_header = false;
  for_each_line(diff, [&](std::string_view line) { has_header = has_header || is_hunk_header(line); });
  if (!has_header) {
    if (kind == "delete") statistics.deletions = count_lines(diff);
    if (kind == "add") statistics.additions = count_lines(diff);
    return statistics;
  }
  bool in_hunk = false;
  for_each_line(diff, [&](std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("@@")) {
      in_hunk = true;
      return;
    }
    if (line.starts_with("diff --git ")) in_hunk = false;
    if (!in_hunk) return;
    if (line.starts_with("index ")) {
      in_hunk = false;
      return;
    }
    if (line.starts_with(no_newline_marker) || line.empty()) return;
    if (line.front() == '-') saturating_increment(statistics.deletions);
    if (line.front() == '+') saturating_increment(statistics.additions);
  });
  return statistics;
}

json normalize_file_changes(const json& value, std::string_view default_status) {
  const json* item = item_object(value);
  FileChangeSet payload;
  payload.status = status_token_or_default(item, default_status);
  auto& changes = payload.changes.emplace();
  const json* found = changes_array(item, value);
  if (found != nullptr) {
    for (std::size_t i = 0; i < found->size() && i < changes_read; ++i) {
      if (auto entry = change_entry((*found)[i])) changes.push_back(std::move(*entry));
    }
  }
  // An item without a list of changes may name its one file itself.
  if (found == nullptr && item != nullptr) {
    if (auto entry = change_entry(*item)) changes.push_back(std::move(*entry));
  }
  payload.changes_truncated = found != nullptr && found->size() > changes_read;
  return write_tool_payload(ToolPayloadItem{ToolPayload{std::move(payload)}});
}

}  // namespace brindlemoor::agent_output
