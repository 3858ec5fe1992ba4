#pragma once
// One task as the phone opens it: its full request, and for every agent run
// its timing, exit code, the tail of its output, its project checks and the
// terminal that runs it, projected from the desktop snapshot's JSON.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

inline constexpr std::size_t companion_output_records = 250;

nlohmann::json companion_run_detail(const nlohmann::json& desktop, const nlohmann::json& run);

// The detail of the first task of the snapshot with this id; none when the
// snapshot does not list it.
std::optional<nlohmann::json> project_companion_task(const nlohmann::json& desktop, const std::string& task_id);

}  // namespace brindlemoor::companion
