#include "workspaces/snapshot/shared_task_list.hpp"

#include <algorithm>
#include <utility>

namespace brindlemoor::workspaces {

SharedTaskList::Builder::Builder(std::size_t count) : entries_(std::make_shared<Entries>()) {
  entries_->reserve(count);
}

void SharedTaskList::Builder::add_kept(const SharedTaskList& kept, std::size_t at) {
  entries_->push_back((*kept.entries_)[at]);
}

void SharedTaskList::Builder::add(Task task) { add(std::move(task), SharedTaskList(), 0, {}); }

void SharedTaskList::Builder::add(Task task, const SharedTaskList& kept, std::size_t at,
                                  std::span<const KeptRows> rows) {
  std::vector<WrittenRunRows> written(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].run) continue;
    const Entry& was = *(*kept.entries_)[at];
    const RunRowsPlaces& places = was.places[*rows[r].run];
    const auto last = [&](std::size_t begin, const std::vector<std::size_t>& ends, std::size_t count) {
      return WrittenRows{was.text, begin, ends, ends.size() - std::min(count, ends.size())};
    };
    written[r] = WrittenRunRows{last(places.events_begin, places.event_ends, rows[r].events),
                                last(places.output_begin, places.output_ends, rows[r].output)};
  }
  auto entry = std::make_shared<Entry>();
  entry->task = std::move(task);
  support::JsonTextWriter out(entry->text);
  write_agent_task_text(out, entry->text, entry->task.record, written, entry->places);
  entries_->push_back(std::move(entry));
}

void SharedTaskList::Builder::add_kept_text(Task task, std::string text) {
  auto entry = std::make_shared<Entry>();
  entry->task = std::move(task);
  entry->text = std::move(text);
  entry->details_read = false;
  entry->kept_on_disk = true;
  entries_->push_back(std::move(entry));
}

SharedTaskList SharedTaskList::Builder::finish() && { return SharedTaskList(std::move(entries_)); }

// Every empty list made without tasks shares one.
SharedTaskList::SharedTaskList() {
  static const std::shared_ptr<const Entries> none = std::make_shared<const Entries>();
  entries_ = none;
}

SharedTaskList::SharedTaskList(std::initializer_list<runs::AgentTask> records)
    : SharedTaskList(std::vector<runs::AgentTask>(records)) {}

SharedTaskList::SharedTaskList(std::vector<runs::AgentTask> records) {
  Builder builder(records.size());
  for (auto& record : records) builder.add(Task{std::move(record), std::nullopt});
  entries_ = std::move(builder).finish().entries_;
}

void SharedTaskList::write_text(support::JsonTextWriter& out) const {
  out.begin_array();
  for (const auto& entry : *entries_) out.raw(entry->text);
  out.end_array();
}

std::string SharedTaskList::text() const {
  std::string text;
  text.reserve(text_size());
  support::JsonTextWriter out(text);
  write_text(out);
  return text;
}

// The brackets and the commas between the tasks.
std::size_t SharedTaskList::text_size() const {
  std::size_t size = entries_->empty() ? 2 : entries_->size() + 1;
  for (const auto& entry : *entries_) size += entry->text.size();
  return size;
}

}  // namespace brindlemoor::workspaces
