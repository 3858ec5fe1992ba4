#include "terminals/agent_sessions/cline_history.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t max_history_bytes = 4'194'304;

}  // namespace

std::optional<std::string> read_cline_history(const std::filesystem::path& folder, const platform::CancelFlag& cancel) {
  const auto program =
      platform::find_program(agents::agent_adapter_manifest_entry(agents::AgentKind::Cline).program_name, {});
  if (!program) return std::nullopt;

  platform::ProcessInvocation invocation;
  invocation.program = program->string();
  invocation.arguments = {"history", "--json", "--limit", "100"};
  invocation.working_folder = folder;
  invocation.time_limit = cline_history_time_limit;
  // One byte past the bound tells an output that is too long.
  invocation.max_output_bytes = max_history_bytes + 1;
  auto run = platform::run_captured_process(invocation, cancel);
  if (!run || run->standard_output.size() > max_history_bytes) return std::nullopt;
  return std::move(run->standard_output);
}

std::optional<std::string> cline_session_of_processes(const std::string& history,
                                                      std::span<const std::uint32_t> process_ids) {
  const auto listed = nlohmann::json::parse(history, nullptr, false);
  if (listed.is_discarded() || !listed.is_array()) return std::nullopt;
  for (const auto& item : listed) {
    if (!item.is_object()) continue;
    const auto pid = item.find("pid");
    if (pid == item.end() || !pid->is_number_integer()) continue;
    if (!pid->is_number_unsigned() && pid->get<std::int64_t>() < 0) continue;
    const auto value = pid->get<std::uint64_t>();
    if (value > UINT32_MAX || std::ranges::find(process_ids, static_cast<std::uint32_t>(value)) == process_ids.end()) {
      continue;
    }
    // Only the first match counts, whether or not it names its session.
    const auto session = item.find("sessionId");
    if (session == item.end() || !session->is_string()) return std::nullopt;
    return session->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> find_cline_session_id(std::span<const std::uint32_t> process_ids,
                                                 const std::filesystem::path& folder) {
  if (process_ids.empty()) return std::nullopt;
  const auto history = read_cline_history(folder);
  if (!history) return std::nullopt;
  return cline_session_of_processes(*history, process_ids);
}

}  // namespace brindlemoor::terminals
