#pragma once
// The snapshot's recent tasks, shared by every copy, with their answer text
// written once. With every run's output and events they are most of a
// snapshot's bytes: a list kept while nothing was committed is answered
// again without reading or writing any of it.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "records/run_records.hpp"

namespace brindlemoor::workspaces {

class SharedTaskList {
 public:
  using Tasks = std::vector<runs::AgentTask>;

  SharedTaskList();
  SharedTaskList(std::initializer_list<runs::AgentTask> tasks) : SharedTaskList(Tasks(tasks)) {}
  explicit SharedTaskList(Tasks tasks);

  std::size_t size() const { return kept_->tasks.size(); }
  bool empty() const { return kept_->tasks.empty(); }
  const runs::AgentTask& operator[](std::size_t at) const { return kept_->tasks[at]; }
  Tasks::const_iterator begin() const { return kept_->tasks.cbegin(); }
  Tasks::const_iterator end() const { return kept_->tasks.cend(); }

  // The whole list as one compact JSON array, as write_agent_task_text writes it.
  const std::string& text() const { return kept_->text; }

 private:
  struct Kept {
    Tasks tasks;
    std::string text;
  };

  std::shared_ptr<const Kept> kept_;
};

}  // namespace brindlemoor::workspaces
