#include "workspaces/snapshot/recent_task_list.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/run_records.hpp"
#include "storage/tables/run_details_since.hpp"
#include "workspaces/snapshot/snapshot_task_text_store.hpp"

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

// A run that may still write output or events: its task's text would not
// stay as it is.
bool has_live_run(const runs::AgentTask& task) {
  return std::ranges::any_of(task.runs, [](const runs::AgentRun& run) { return runs::is_live_run_status(run.status); });
}

}  // namespace

storage::StorageResult<SharedTaskList> read_recent_task_list(storage::Connection& connection,
                                                             const SharedTaskList& before, std::string_view build,
                                                             const TakeLoadedTexts& take_loaded) {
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
  std::vector<std::size_t> not_kept;
  constexpr auto payloads = storage::EventPayloads::stored_text;
  for (std::size_t i = 0; i < outlines->size(); ++i) {
    auto& outline = (*outlines)[i];
    const auto found = kept.find(outline.task.id);
    if (found == kept.end()) {
      not_kept.push_back(i);
      continue;
    }
    const auto& marks = *before.marks(found->second);
    if (marks == outline.marks) {
      taken[i] = found->second;
      continue;
    }
    // Its runs there hold no rows to begin with.
    if (!before.details_read(found->second)) {
      for (auto& run : outline.task.runs) unread.push_back(&run);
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
  std::vector<std::optional<std::string>> kept_texts(outlines->size());
  if (!build.empty() && !not_kept.empty()) {
    auto loaded = take_loaded ? take_loaded() : std::nullopt;
    if (!loaded) {
      std::vector<std::string_view> ids;
      ids.reserve(not_kept.size());
      for (std::size_t i : not_kept) ids.push_back((*outlines)[i].task.id);
      auto read = snapshot_task_text_store::of_tasks(connection, build, ids);
      if (!read) return std::unexpected(std::move(read.error()));
      loaded = std::move(*read);
    }
    for (std::size_t i : not_kept) {
      auto& outline = (*outlines)[i];
      const auto text = loaded->find(outline.task.id);
      if (text != loaded->end() && text->second.marks == snapshot_task_text_store::marks_key(outline.marks)) {
        kept_texts[i] = std::move(text->second.text);
      }
    }
  }
  for (std::size_t i : not_kept) {
    if (kept_texts[i]) continue;
    for (auto& run : (*outlines)[i].task.runs) unread.push_back(&run);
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
    } else if (kept_texts[i]) {
      list.add_kept_text(std::move(task), std::move(*kept_texts[i]));
    } else if (updated[i]) {
      list.add(std::move(task), before, *updated[i], kept_rows[i]);
    } else {
      list.add(std::move(task));
    }
  }
  return std::move(list).finish();
}

namespace {

bool is_text_to_keep(const SharedTaskList& list, std::size_t at) {
  return list.marks(at) && !list.text_kept(at) && !has_live_run(list[at]);
}

}  // namespace

bool has_task_texts_to_keep(const SharedTaskList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (is_text_to_keep(list, i)) return true;
  }
  return false;
}

void keep_recent_task_texts(storage::DatabaseHandle& database, const SharedTaskList& list, std::string_view build) {
  if (build.empty()) return;
  std::vector<std::size_t> offered;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (is_text_to_keep(list, i)) offered.push_back(i);
  }
  if (offered.empty()) return;
  std::vector<std::string_view> shown;
  shown.reserve(list.size());
  for (const auto& task : list) shown.push_back(task.id);
  std::vector<snapshot_task_text_store::NewText> texts;
  texts.reserve(offered.size());
  for (std::size_t i : offered) {
    texts.push_back({list[i].id, snapshot_task_text_store::marks_key(*list.marks(i)),
                     snapshot_task_text_store::packed_text(list.task_text(i))});
  }
  auto kept = storage::with_immediate_transaction(database, [&](storage::Connection& connection) {
    return snapshot_task_text_store::keep(connection, build, texts, shown);
  });
  // Marked once the table holds them: a text whose write failed is offered
  // again with the next list that shows it.
  if (!kept) {
    fmt::print(stderr, "Keeping {} task texts failed: {} ({})\n", texts.size(),
               storage::format_storage_error(kept.error()), kept.error().detail);
    return;
  }
  for (std::size_t i : offered) list.mark_text_kept(i);
}

storage::StorageResult<SharedTaskList> with_task_details(storage::Connection& connection, const SharedTaskList& list,
                                                         std::string_view task_id) {
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == task_id) {
      at = i;
      break;
    }
  }
  if (!at || list.details_read(*at)) return list;
  SharedTaskList::Task task{list[*at], list.marks(*at)};
  std::vector<runs::AgentRun*> runs;
  for (auto& run : task.record.runs) runs.push_back(&run);
  if (auto attached = storage::attach_run_output_and_events(connection, runs, storage::EventPayloads::stored_text);
      !attached) {
    return std::unexpected(std::move(attached.error()));
  }
  SharedTaskList::Builder builder(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == *at) {
      builder.add(std::move(task));
    } else {
      builder.add_kept(list, i);
    }
  }
  return std::move(builder).finish();
}

}  // namespace brindlemoor::workspaces
