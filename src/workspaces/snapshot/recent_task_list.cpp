#include "workspaces/snapshot/recent_task_list.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/run_details_since.hpp"

namespace brindlemoor::workspaces {

namespace {

// The tasks of `before` that carry marks, by id.
std::unordered_map<std::string_view, std::size_t> marked_tasks_by_id(const SharedTaskList& before) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before.marks(i)) index.emplace(before[i].id, i);
  }
  return index;
}

// The position in `task` of its run with the same id.
std::optional<std::size_t> same_run(const runs::AgentTask& task, const storage::RecentTaskMarks& marks,
                                    std::string_view id) {
  for (std::size_t i = 0; i < task.runs.size() && i < marks.runs.size(); ++i) {
    if (marks.runs[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

storage::StorageResult<SharedTaskList> read_recent_task_list(storage::Connection& connection,
                                                             const SharedTaskList& before) {
  auto outlines = storage::load_recent_task_outlines(connection);
  if (!outlines) return std::unexpected(std::move(outlines.error()));

  const auto kept = marked_tasks_by_id(before);
  std::vector<std::optional<std::size_t>> taken(outlines->size());
  // A task read again after one of `before`: that one, and of each of its
  // runs, the same run there and the rows it begins with.
  std::vector<std::optional<std::size_t>> updated(outlines->size());
  std::vector<std::vector<SharedTaskList::Builder::KeptRows>> kept_rows(outlines->size());
  std::vector<runs::AgentRun*> unread;
  std::vector<storage::RunReadAgain> again;
  std::vector<SharedTaskList::Builder::KeptRows*> again_rows;
  constexpr auto payloads = storage::EventPayloads::stored_text;
  for (std::size_t i = 0; i < outlines->size(); ++i) {
    auto& outline = (*outlines)[i];
    const auto found = kept.find(outline.task.id);
    if (found == kept.end()) {
      for (auto& run : outline.task.runs) unread.push_back(&run);
      continue;
    }
    const auto& marks = *before.marks(found->second);
    if (marks == outline.marks) {
      taken[i] = found->second;
      continue;
    }
    const runs::AgentTask& was = before[found->second];
    updated[i] = found->second;
    kept_rows[i].resize(outline.task.runs.size());
    for (std::size_t r = 0; r < outline.task.runs.size(); ++r) {
      auto& run = outline.task.runs[r];
      if (const auto same = same_run(was, marks, run.id)) {
        kept_rows[i][r].run = *same;
        again.push_back({&run, &outline.marks.runs[r], &was.runs[*same], &marks.runs[*same]});
        again_rows.push_back(&kept_rows[i][r]);
      } else {
        unread.push_back(&run);
      }
    }
  }
  if (auto attached = storage::attach_run_output_and_events_since(connection, again, payloads); !attached)
    return std::unexpected(std::move(attached.error()));
  if (auto attached = storage::attach_run_output_and_events(connection, unread, payloads); !attached)
    return std::unexpected(std::move(attached.error()));
  for (std::size_t k = 0; k < again.size(); ++k) {
    again_rows[k]->events = again[k].events_kept;
    again_rows[k]->output = again[k].output_kept;
  }

  SharedTaskList::Builder list(outlines->size());
  for (std::size_t i = 0; i < outlines->size(); ++i) {
    auto& outline = (*outlines)[i];
    SharedTaskList::Task task{std::move(outline.task), std::move(outline.marks)};
    if (taken[i]) {
      list.add_kept(before, *taken[i]);
    } else if (updated[i]) {
      list.add(std::move(task), before, *updated[i], kept_rows[i]);
    } else {
      list.add(std::move(task));
    }
  }
  return std::move(list).finish();
}

}  // namespace brindlemoor::workspaces
