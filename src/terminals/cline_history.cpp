#include "terminals/cline_history.hpp"

#include "agents/agent_manifest.hpp"
#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t max_history_bytes = 4'194'304;

std::optional<std::string> session_of_first_match(const std::string& output, std::span<const std::uint32_t> pids) {
  const auto history = nlohmann::json::parse(output, nullptr, false);
  if (history.is_discarded() || !history.is_array()) return std::nullopt;
  for (const auto& item : history) {
    if (!item.is_object()) continue;
    const auto pid = item.find("pid");
    if (pid == item.end() || !pid->is_number_integer()) continue;
    if (!pid->is_number_unsigned() && pid->get<std::int64_t>() < 0) continue;
    const auto value = pid->get<std::uint64_t>();
    if (value > UINT32_MAX || std::ranges::find(pids, static_cast<std::uint32_t>(value)) == pids.end()) continue;
    // Only the first match counts, whether or not it names its session.
    const auto session = item.find("sessionId");
    if (session == item.end() || !session->is_string()) return std::nullopt;
    return session->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_cline_session_id(std::span<const std::uint32_t> process_ids,
                                                 const std::filesystem::path& folder) {
  if (process_ids.empty()) return std::nullopt;
  const auto program =
      platform::find_program(agents::agent_adapter_manifest_entry(agents::AgentKind::Cline).program_name, {});
  if (!program) return std::nullopt;

  platform::ProcessInvocation invocation;
  invocation.program = program->string();
  invocation.arguments = {"history", "--json", "--limit", "100"};
  invocation.working_folder = folder;
  invocation.time_limit = std::chrono::seconds(2);
  // One byte past the bound tells an output that is too long.
  invocation.max_output_bytes = max_history_bytes + 1;
  const auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!run || run->standard_output.size() > max_history_bytes) return std::nullopt;
  return session_of_first_match(run->standard_output, process_ids);
}

}  // namespace brindlemoor::terminals
