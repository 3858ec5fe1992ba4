#include "workspaces/shared_task_list.hpp"

#include <utility>

#include "workspaces/task_json.hpp"

namespace brindlemoor::workspaces {

SharedTaskList::Builder::Builder(std::size_t count) : entries_(std::make_shared<Entries>()) {
  entries_->reserve(count);
}

void SharedTaskList::Builder::add_kept(const SharedTaskList& kept, std::size_t at) {
  entries_->push_back((*kept.entries_)[at]);
}

void SharedTaskList::Builder::add(Task task) {
  std::string text;
  support::JsonTextWriter out(text);
  write_agent_task_text(out, task.record);
  entries_->push_back(std::make_shared<const Entry>(Entry{std::move(task), std::move(text)}));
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
