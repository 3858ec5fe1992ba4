#include "workspaces/shared_task_list.hpp"

#include "support/json_text_writer.hpp"
#include "workspaces/task_json.hpp"

#include <utility>

namespace brindlemoor::workspaces {

SharedTaskList::SharedTaskList() {
  // Every list made without tasks shares one.
  static const auto none = std::make_shared<const Kept>(Kept{{}, "[]"});
  kept_ = none;
}

SharedTaskList::SharedTaskList(Tasks tasks) {
  auto kept = std::make_shared<Kept>();
  kept->tasks = std::move(tasks);
  support::JsonTextWriter out(kept->text);
  out.begin_array();
  for (const auto& task : kept->tasks) write_agent_task_text(out, task);
  out.end_array();
  kept_ = std::move(kept);
}

}  // namespace brindlemoor::workspaces
