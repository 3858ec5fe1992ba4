#include "threads/apply/thread_apply_paths.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"
#include "threads/apply/thread_rebase.hpp"
#include "threads/store/thread_errors.hpp"
#include "workspaces/records/record_ids.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::size_t max_change_path_bytes = 4096;

bool has_acceptable_pieces(std::string_view path) {
  while (true) {
    const auto end = path.find('/');
    const auto piece = path.substr(0, end);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

}  // namespace

std::optional<std::string> normalize_thread_change_path(std::string_view path) {
  if (path.empty() || path.size() > max_change_path_bytes || workspaces::has_control_character(path)) {
    return std::nullopt;
  }
  std::string normal(path);
  std::ranges::replace(normal, '\\', '/');
  if (normal.starts_with('/') || (normal.size() > 1 && normal[1] == ':') || !has_acceptable_pieces(normal)) {
    return std::nullopt;
  }
  return normal;
}

std::expected<std::optional<std::vector<std::string>>, ipc::CommandError> select_thread_apply_paths(
    const std::optional<std::vector<std::string>>& requested, std::span<const runs::RunReviewFile> files) {
  if (!requested || requested->empty()) return std::nullopt;
  const auto refuse = [] { return std::unexpected(errors::invalid_argument()); };
  if (requested->size() > max_thread_apply_paths) return refuse();
  const auto listed = collect_changed_paths(files);
  const std::set<std::string_view> reviewed(listed.begin(), listed.end());
  std::vector<std::string> selection;
  for (const auto& path : *requested) {
    auto normal = normalize_thread_change_path(path);
    if (!normal || !reviewed.contains(*normal) || std::ranges::find(selection, *normal) != selection.end()) {
      return refuse();
    }
    selection.push_back(std::move(*normal));
  }
  return selection;
}

std::vector<std::string> collect_changed_paths(std::span<const runs::RunReviewFile> files) {
  std::vector<std::string> paths;
  for (const auto& file : files) {
    if (auto normal = normalize_thread_change_path(file.path)) paths.push_back(std::move(*normal));
  }
  return paths;
}

std::vector<std::string> filter_changes_by_selection(std::span<const std::string> paths,
                                                     std::span<const std::string> kept) {
  std::vector<std::string> filtered;
  for (const auto& path : paths) {
    if (std::ranges::find(kept, path) != kept.end()) filtered.push_back(path);
  }
  return filtered;
}

namespace {

struct ThreadApplyPayload {
  std::string applied_checkpoint_id;
  std::optional<std::vector<std::string>> changed_paths;
  std::string outcome;
  std::string pre_apply_checkpoint_id;
};

const support::RecordReader<ThreadApplyPayload>& record_reader(support::Tag<ThreadApplyPayload>) {
  using R = ThreadApplyPayload;
  using support::field;
  static const support::RecordReader<R> reader(
      "ThreadApplyPayload", support::UnknownKeys::ignore,
      {field("appliedCheckpointId", &R::applied_checkpoint_id),
       support::left_out_when_none(field("changedPaths", &R::changed_paths)), field("outcome", &R::outcome),
       field("preApplyCheckpointId", &R::pre_apply_checkpoint_id)});
  return reader;
}

}  // namespace

nlohmann::json build_thread_apply_payload(std::string_view outcome, std::string_view pre_apply_checkpoint_id,
                                          std::string_view applied_checkpoint_id,
                                          const std::optional<std::vector<std::string>>& selection) {
  return support::write_record<nlohmann::json>(
      ThreadApplyPayload{.applied_checkpoint_id = std::string(applied_checkpoint_id),
                         .changed_paths = selection,
                         .outcome = std::string(outcome),
                         .pre_apply_checkpoint_id = std::string(pre_apply_checkpoint_id)});
}

}  // namespace brindlemoor::threads
