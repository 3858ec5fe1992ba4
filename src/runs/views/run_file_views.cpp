#include "runs/views/run_file_views.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_review.hpp"
#include "files/workspace/file_time.hpp"
#include "runs/store/run_lookup.hpp"
#include "support/encoding/sha256.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

struct ViewerLanguage {
  std::string_view extension;
  std::string_view language;
};

constexpr ViewerLanguage viewer_languages[] = {
    {"js", "javascript"}, {"jsx", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"},
    {"ts", "typescript"}, {"tsx", "typescript"}, {"md", "markdown"},    {"py", "python"},
    {"rs", "rust"},       {"css", "css"},        {"scss", "scss"},      {"html", "html"},
    {"json", "json"},     {"xml", "xml"},        {"yml", "yaml"},       {"yaml", "yaml"},
};

std::unexpected<ipc::CommandError> run_view_failed() { return std::unexpected(errors::agent_operation_failed()); }

// The last name of a relative path, or the whole path when it has none.
std::string run_file_display_name(std::string_view path) {
  std::string_view name;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto cut = rest.find('/');
    const std::string_view component = rest.substr(0, cut);
    if (!component.empty() && component != ".") name = component;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  if (name.empty() || name == ".." || !support::is_valid_utf8(name)) return std::string(path);
  return std::string(name);
}

// The worktree's version of the file, or empty bytes for one the run deleted.
std::expected<RunFileContent, ipc::CommandError> read_diff_run_side(const fs::path& worktree, std::string_view path,
                                                                    const RunReviewFile* entry) {
  auto content = read_agent_run_file(worktree, path);
  if (content) return std::move(*content);
  if (content.error().kind == RunReviewErrorKind::unavailable && entry != nullptr && entry->status == "deleted") {
    return RunFileContent{};
  }
  return run_view_failed();
}

}  // namespace

std::string_view language_for_file_extension(std::string_view path) {
  std::string extension = fs::path(path).extension().string();
  if (extension.size() < 2) return "plaintext";
  extension = support::ascii_lower(extension.substr(1));
  const auto* found = std::ranges::find(viewer_languages, extension, &ViewerLanguage::extension);
  return found == std::end(viewer_languages) ? "plaintext" : found->language;
}

RunReviewResult<std::string> read_run_text_file(const fs::path& worktree, std::string_view relative_path) {
  auto content = read_agent_run_file(worktree, relative_path);
  if (!content) return std::unexpected(std::move(content.error()));
  if (content->binary) {
    return std::unexpected(
        RunReviewError{RunReviewErrorKind::refused_content, "The requested run file is binary.", {}});
  }
  if (!support::is_valid_utf8(content->bytes)) {
    return std::unexpected(
        RunReviewError{RunReviewErrorKind::refused_content, "The requested run file is not UTF-8 text.", {}});
  }
  return std::move(content->bytes);
}

std::expected<RunFileView, ipc::CommandError> get_agent_run_diff(const core::ApplicationState& state,
                                                                 std::string_view run_id, std::string_view path) {
  // The review lists the tools that failed, from the run's events.
  auto resolved = resolve_agent_run(state, run_id, run_events_alone);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const RunReviewTarget target = build_agent_run_review_request(resolved->run);
  if (target.base_commit.empty() || target.worktree_path.empty() || target.cleaned_at ||
      !validate_git_revision_argument(target.base_commit)) {
    return run_view_failed();
  }
  auto worktree = canonical_run_worktree(target.worktree_path);
  if (!worktree) return run_view_failed();
  auto review = review_agent_run_changes(target);
  if (!review) return run_view_failed();
  const auto entry = std::ranges::find(review->files, path, &RunReviewFile::path);
  const RunReviewFile* reviewed = entry == review->files.end() ? nullptr : &*entry;

  auto run_side = read_diff_run_side(*worktree, path, reviewed);
  if (!run_side) return std::unexpected(std::move(run_side.error()));
  // A path the base commit does not have shows an empty base side.
  std::string base_side =
      run_git_in_run_worktree(*worktree, {"show", target.base_commit + ":" + std::string(path)}).value_or("");

  RunFileView view;
  view.binary = run_side->binary || is_binary_run_content(base_side) || (reviewed != nullptr && reviewed->binary);
  if (reviewed == nullptr && run_side->bytes.empty() && base_side.empty()) return run_view_failed();
  if (!view.binary) {
    view.base_content = std::move(base_side);
    view.run_content = support::decode_lossy(run_side->bytes);
  }
  view.language = std::string(language_for_file_extension(path));
  view.path = std::string(path);
  return view;
}

std::expected<files::FileContentResponse, ipc::CommandError> get_agent_run_file(const core::ApplicationState& state,
                                                                                std::string_view run_id,
                                                                                std::string_view relative_path) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return read_run_file_response(resolved->run.worktree_path, relative_path);
}

std::expected<files::FileContentResponse, ipc::CommandError> read_run_file_response(const fs::path& worktree,
                                                                                    std::string_view relative_path) {
  auto text = read_run_text_file(worktree, relative_path);
  if (!text) return run_view_failed();
  struct stat metadata {};
  if (::stat((worktree / fs::path(relative_path)).c_str(), &metadata) != 0) return run_view_failed();

  files::FileContentResponse file;
  file.revision = support::sha256_hex(*text);
  file.content = std::move(*text);
  file.encoding = "utf8";
  file.kind = "text";
  file.media_type = "text/plain";
  file.modified_at = files::modified_millis(metadata).value_or(0);
  file.name = run_file_display_name(relative_path);
  file.relative_path = std::string(relative_path);
  file.size = static_cast<std::uint64_t>(metadata.st_size);
  return file;
}

const support::RecordReader<RunFileView>& record_reader(support::Tag<RunFileView>) {
  using R = RunFileView;
  using support::field;
  static const support::RecordReader<R> reader(
      "RunFileView", support::UnknownKeys::ignore,
      {field("baseContent", &R::base_content), field("binary", &R::binary), field("language", &R::language),
       field("path", &R::path), field("runContent", &R::run_content)});
  return reader;
}

nlohmann::ordered_json serialize_run_file_view(const RunFileView& view) {
  return support::write_record<nlohmann::ordered_json>(view);
}

}  // namespace brindlemoor::runs
