#include "workspaces/shared_task_list.hpp"

#include <utility>

#include "workspaces/task_json.hpp"

namespace brindlemoor::workspaces {

SharedTaskList::Builder::Builder(std::size_t text_room) : kept_(std::make_shared<Kept>()), out_(kept_->text) {
  kept_->text.reserve(text_room);
  out_.begin_array();
}

void SharedTaskList::Builder::add_kept(const SharedTaskList& kept, std::size_t at) {
  const std::size_t before = kept_->text.size();
  out_.raw(kept.text_of(at));
  add_entry(kept.kept_->entries[at].task, before);
}

void SharedTaskList::Builder::add(Task task) {
  const std::size_t before = kept_->text.size();
  write_agent_task_text(out_, task.record);
  add_entry(std::make_shared<const Task>(std::move(task)), before);
}

// Every task but the first is written after its comma.
void SharedTaskList::Builder::add_entry(std::shared_ptr<const Task> task, std::size_t text_before) {
  const std::size_t begin = kept_->entries.empty() ? text_before : text_before + 1;
  kept_->entries.push_back(Entry{std::move(task), begin, kept_->text.size() - begin});
}

SharedTaskList SharedTaskList::Builder::finish() && {
  out_.end_array();
  return SharedTaskList(std::move(kept_));
}

// Every empty list made without tasks shares one.
SharedTaskList::SharedTaskList() {
  static const std::shared_ptr<const Kept> none = std::make_shared<const Kept>(Kept{{}, "[]"});
  kept_ = none;
}

SharedTaskList::SharedTaskList(std::initializer_list<runs::AgentTask> records)
    : SharedTaskList(std::vector<runs::AgentTask>(records)) {}

SharedTaskList::SharedTaskList(std::vector<runs::AgentTask> records) {
  Builder builder(0);
  for (auto& record : records) builder.add(Task{std::move(record), std::nullopt});
  kept_ = std::move(builder).finish().kept_;
}

}  // namespace brindlemoor::workspaces
