#include "git/panel/git_diff.hpp"

#include "git/common/git_runner.hpp"

namespace brindlemoor::git {

std::string untracked_file_diff(std::string_view relative_path, std::string_view content) {
  const auto lines = split_lines(content);
  std::string body;
  for (const auto line : lines) {
    if (!body.empty()) body += '\n';
    body += '+';
    body += line;
  }
  const std::string path(relative_path);
  return "diff --git a/" + path + " b/" + path + "\nnew file mode 100644\n--- /dev/null\n+++ b/" + path +
         "\n@@ -0,0 +1," + std::to_string(lines.size()) + " @@\n" + body;
}

WorkspaceFileDiff read_workspace_file_diff(const std::filesystem::path& root, const std::string& relative_path,
                                           std::string_view content, bool is_text, const platform::CancelFlag& cancel) {
  const auto state = platform::run_captured_process(
      git_invocation(
          root,
          {"-c", "core.quotepath=false", "status", "--porcelain=v1", "--untracked-files=all", "--", relative_path},
          git_query_seconds),
      cancel);
  if (!state) return {"", "unavailable"};
  const std::string_view listed = without_trailing_white_space(state->standard_output);
  if (listed.empty()) return {"", "clean"};
  if (listed.starts_with("??")) {
    if (!is_text) return {std::string(binary_untracked_file), "untracked"};
    return {untracked_file_diff(relative_path, content), "untracked"};
  }
  const auto diff = platform::run_captured_process(
      git_invocation(root, {"diff", "HEAD", "--no-ext-diff", "--", relative_path}, git_query_seconds), cancel);
  return {diff ? diff->standard_output : std::string(), "modified"};
}

}  // namespace brindlemoor::git
