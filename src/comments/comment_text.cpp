#include "comments/comment_text.hpp"

#include "support/text/utf8.hpp"
#include "threads/store/thread_workspace.hpp"
#include "workspaces/records/record_ids.hpp"

namespace brindlemoor::comments {

bool is_bounded_plain_text(std::string_view text, std::size_t limit) {
  return !text.empty() && text.size() <= limit && support::is_valid_utf8(text) &&
         !workspaces::has_control_character(text);
}

storage::StorageResult<void> validate_comment_id(std::string_view text) {
  if (!is_bounded_plain_text(text, 128)) return refused();
  return {};
}

storage::StorageResult<void> validate_comment_identifier(std::string_view text) {
  // The same rule as the ids of workspace threads.
  if (!support::is_valid_utf8(text) || !threads::valid_record_id_text(text)) return refused();
  return {};
}

storage::StorageResult<std::string> validate_comment_relative_path(std::string_view text) {
  if (text.empty() || text.size() > max_comment_path_bytes || !support::is_valid_utf8(text) ||
      workspaces::has_control_character(text)) {
    return refused();
  }
  std::string path(text);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.front() == '/' || (path.size() >= 2 && path[1] == ':')) return refused();
  std::string_view rest = path;
  for (;;) {
    const auto slash = rest.find('/');
    const auto component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return refused();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return path;
}

storage::StorageResult<std::string> normalize_comment_body(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      body += text[i];
    } else {
      body += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  if (!support::is_valid_utf8(body) || support::trim_white_space(body).empty() ||
      body.size() > max_comment_body_bytes) {
    return refused();
  }
  std::string_view rest = body;
  for (std::size_t start = 0;;) {
    const auto line_end = rest.find_first_of("\t\n", start);
    if (workspaces::has_control_character(rest.substr(start, line_end - start))) return refused();
    if (line_end == std::string_view::npos) break;
    start = line_end + 1;
  }
  return body;
}

}  // namespace brindlemoor::comments
