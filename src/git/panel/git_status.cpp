#include "git/panel/git_status.hpp"

#include "git/common/git_runner.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <charconv>

namespace brindlemoor::git {
namespace {

// A status column as text: a byte above 127 stands for the character of that code.
std::string column_text(unsigned char byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// One non-empty porcelain line: two status columns, a space, the path.
GitFileStatus parse_status_line(std::string_view line) {
  GitFileStatus entry;
  entry.index_status = column_text(static_cast<unsigned char>(line[0]));
  entry.working_tree_status = line.size() > 1 ? column_text(static_cast<unsigned char>(line[1])) : " ";
  std::string_view path;
  if (line.size() >= 4 && !support::is_continuation_byte(line[3])) path = line.substr(3);
  if (const auto arrow = path.rfind(" -> "); arrow != std::string_view::npos) path.remove_prefix(arrow + 4);
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  entry.path = std::string(path);
  entry.staged = entry.index_status != " " && entry.index_status != "?";
  return entry;
}

// Walks the lines, skipping empty ones; none once they are used up.
std::optional<GitFileStatus> next_status_entry(const std::vector<std::string_view>& lines, std::size_t& next) {
  while (next < lines.size()) {
    const std::string_view line = lines[next++];
    if (!line.empty()) return parse_status_line(line);
  }
  return std::nullopt;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> read_decimal(std::string_view piece) {
  const bool negative = piece.starts_with('-');
  std::string_view digits = piece;
  if (negative || piece.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Read with its minus sign, so that the lowest value still fits.
  const std::string_view number = negative ? piece : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string text_or(const std::optional<std::string>& text, std::string_view fallback) {
  if (!text || text->empty()) return std::string(fallback);
  return *text;
}

}  // namespace

std::vector<GitFileStatus> parse_porcelain_status(std::string_view text) {
  const auto lines = split_lines(text);
  std::vector<GitFileStatus> entries;
  std::size_t next = 0;
  while (auto entry = next_status_entry(lines, next)) entries.push_back(std::move(*entry));
  return entries;
}

std::pair<std::int64_t, std::int64_t> parse_ahead_behind(std::string_view text) {
  std::vector<std::int64_t> numbers;
  std::size_t at = 0;
  while (at < text.size() && numbers.size() < 2) {
    while (at < text.size() && is_ascii_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_ascii_space(text[at])) ++at;
    if (start == at) break;
    if (auto number = read_decimal(text.substr(start, at - start))) numbers.push_back(*number);
  }
  numbers.resize(2, 0);
  return {numbers[0], numbers[1]};
}

std::string without_user_information(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const auto at = url.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

GitStatus read_git_status(const std::filesystem::path& folder, const platform::CancelFlag& cancel) {
  GitStatus status;
  if (!git_show_toplevel(folder, cancel)) return status;
  status.is_repository = true;
  status.branch = text_or(run_git_text(folder, {"branch", "--show-current"}, cancel), no_commits);
  status.head_commit =
      text_or(run_git_text(folder, {"rev-parse", "--verify", "--short=12", "HEAD"}, cancel), no_commits);
  const auto porcelain =
      run_git_text(folder, {"-c", "core.quotepath=false", "status", "--porcelain=v1", "--untracked-files=all"}, cancel);
  const auto upstream =
      run_git_text(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, cancel);
  status.has_upstream = upstream.has_value();

  const auto remote_list = run_git_text(folder, {"remote"}, cancel);
  std::vector<std::string_view> remotes;
  if (remote_list) {
    for (const auto line : split_lines(*remote_list)) {
      if (!line.empty()) remotes.push_back(line);
    }
  }
  status.has_remote = !remotes.empty();
  if (upstream) {
    status.remote_name = upstream->substr(0, upstream->find('/'));
  } else if (!remotes.empty()) {
    status.remote_name = std::string(remotes.front());
  }
  if (status.remote_name) {
    if (auto url = run_git_text(folder, {"remote", "get-url", *status.remote_name}, cancel)) {
      status.remote_url = without_user_information(*url);
    }
  }
  if (upstream) {
    if (auto counts = run_git_text(folder, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}, cancel)) {
      std::tie(status.ahead, status.behind) = parse_ahead_behind(*counts);
    }
  }

  status.files = parse_porcelain_status(porcelain.value_or(""));
  for (const auto& file : status.files) {
    if (file.staged) ++status.staged_count;
    if (file.working_tree_status != " ") ++status.unstaged_count;
    if (file.index_status == "?" && file.working_tree_status == "?") ++status.untracked_count;
  }
  return status;
}

}  // namespace brindlemoor::git
