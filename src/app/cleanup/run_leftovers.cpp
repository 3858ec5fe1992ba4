#include "app/cleanup/run_leftovers.hpp"

#include "runs/launch/run_files.hpp"
#include "terminals/agent_sessions/claude_cleanup.hpp"

#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

namespace brindlemoor::app {

void remove_run_leftovers(const std::filesystem::path& data_folder,
                          const std::optional<std::filesystem::path>& records_folder, std::string_view run_id,
                          support::BlockingPool& blocking) {
  runs::remove_empty_agent_session_folder(data_folder, run_id);
  if (!records_folder) return;
  auto records = terminals::list_ownership_records_of(*records_folder, run_id);
  if (records.empty()) return;
  blocking.submit({.run = [data_folder, records = std::move(records)] {
    const terminals::ClaudeCleanupLimits limits;
    std::ostringstream errors;
    terminals::stop_owned_claude_sessions_of(data_folder, records, errors, limits,
                                             std::chrono::steady_clock::now() + limits.overall);
    if (const auto text = errors.str(); !text.empty()) std::fputs(text.c_str(), stderr);
  }});
}

}  // namespace brindlemoor::app
