#include "terminals/agent_sessions/cline_history.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"
#include "support/text/time_text.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t max_history_bytes = 4'194'304;

// The text member `key` of a listed object; none when it is missing or no text.
std::optional<std::string_view> text_member(const nlohmann::json& item, std::string_view key) {
  const auto found = item.find(key);
  if (found == item.end() || !found->is_string()) return std::nullopt;
  return found->get_ref<const std::string&>();
}

bool runs_in_processes(const nlohmann::json& item, std::span<const std::uint32_t> process_ids) {
  const auto pid = item.find("pid");
  if (pid == item.end() || !pid->is_number_unsigned()) return false;
  const auto value = pid->get<std::uint64_t>();
  return value <= UINT32_MAX && std::ranges::find(process_ids, static_cast<std::uint32_t>(value)) != process_ids.end();
}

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
    if (!item.is_object() || !runs_in_processes(item, process_ids)) continue;
    // Only the first match counts, whether or not it names its session.
    const auto session = text_member(item, "sessionId");
    if (!session) return std::nullopt;
    return std::string(*session);
  }
  return std::nullopt;
}

std::vector<std::string> cline_sessions_of_terminal(const std::string& history, const ClineTerminal& terminal) {
  std::vector<std::string> run_by_terminal;
  std::vector<std::string> begun_in_folder;
  const auto listed = nlohmann::json::parse(history, nullptr, false);
  if (listed.is_discarded() || !listed.is_array()) return run_by_terminal;
  const std::string folder = normalize_session_folder(terminal.folder);
  for (const auto& item : listed) {
    if (!item.is_object()) continue;
    const auto session = text_member(item, "sessionId");
    if (!session) continue;
    const auto cwd = text_member(item, "cwd");
    if (cwd && normalize_session_folder(*cwd) != folder) continue;
    if (runs_in_processes(item, terminal.process_ids)) {
      run_by_terminal.emplace_back(*session);
      continue;
    }
    const auto started = text_member(item, "startedAt");
    const auto at = started ? support::parse_rfc3339(*started) : std::nullopt;
    if (cwd && at && *at >= terminal.started_at) begun_in_folder.emplace_back(*session);
  }
  run_by_terminal.insert(run_by_terminal.end(), begun_in_folder.begin(), begun_in_folder.end());
  return run_by_terminal;
}

std::optional<std::string> find_cline_session_id(std::span<const std::uint32_t> process_ids,
                                                 const std::filesystem::path& folder) {
  if (process_ids.empty()) return std::nullopt;
  const auto history = read_cline_history(folder);
  if (!history) return std::nullopt;
  return cline_session_of_processes(*history, process_ids);
}

}  // namespace brindlemoor::terminals
