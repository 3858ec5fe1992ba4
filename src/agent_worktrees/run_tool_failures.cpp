#include "agent_worktrees/run_tool_failures.hpp"

#include <map>
#include <string_view>

namespace brindlemoor::runs {
namespace {

using events::CanonicalEventKind;

constexpr std::string_view unexplained_failure = "The agent gave no reason.";

std::optional<std::string> named_tool(const nlohmann::json& payload) {
  if (!payload.is_object()) return std::nullopt;
  for (const char* key : {"name", "toolName"}) {
    const auto found = payload.find(key);
    if (found != payload.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
      return found->get<std::string>();
    }
  }
  return std::nullopt;
}

bool ends_a_call(CanonicalEventKind kind) {
  return kind == CanonicalEventKind::ToolResult || kind == CanonicalEventKind::FileChange;
}

}  // namespace

std::vector<RunToolFailure> collect_run_tool_failures(const std::vector<events::CanonicalEvent>& events) {
  // Some agents name the tool only when the call starts.
  std::map<std::string, std::string, std::less<>> started_names;
  std::vector<RunToolFailure> failures;
  for (const auto& event : events) {
    if (event.kind == CanonicalEventKind::ToolStarted && event.item_id) {
      if (auto name = named_tool(event.payload)) started_names.insert_or_assign(*event.item_id, std::move(*name));
      continue;
    }
    if (!ends_a_call(event.kind) || event.status != "failed") continue;
    auto name = named_tool(event.payload);
    if (!name && event.item_id) {
      if (const auto found = started_names.find(*event.item_id); found != started_names.end()) name = found->second;
    }
    const bool explained = event.text && !event.text->empty();
    failures.push_back(RunToolFailure{std::move(name), explained ? *event.text : std::string(unexplained_failure)});
  }
  return failures;
}

}  // namespace brindlemoor::runs
