#include "app/shell_commands.hpp"

#include "app/request_records.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::app {
namespace {

using ipc::CommandOutcome;

std::unexpected<ipc::Failure> plain(std::string_view sentence) {
  return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::string(sentence)});
}

bool is_probe_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

CommandOutcome diagnose(const std::string& probe_id, const std::string& renderer) {
  if (probe_id.empty()) return plain("probeId must not be empty");
  if (probe_id.size() > 64) return plain("probeId exceeds the 64-byte limit");
  if (!std::all_of(probe_id.begin(), probe_id.end(), is_probe_byte)) {
    return plain("probeId contains unsupported characters");
  }
  if (renderer != renderer_identifier) return plain("renderer is not supported by the Phase 1 diagnostic");
  nlohmann::ordered_json probe;
  probe["probeId"] = probe_id;
  probe["renderer"] = renderer_identifier;
  probe["ready"] = true;
  probe["runtime"] = runtime_name;
  return ipc::json_text(probe);
}

CommandOutcome resolve_close(ipc::AppHandle& app, const CloseResolutionRequest& request) {
  if (request.action == "quit") {
    app.request_exit(0);
    return ipc::JsonText{"null"};
  }
  if (request.action == "background") {
    if (!app.has_window("main")) return plain("The Brindlemoor window is unavailable.");
    if (!app.hide_window("main")) return plain("Brindlemoor could not be hidden to the system tray.");
    return ipc::JsonText{"null"};
  }
  return plain("The close request action is invalid.");
}

}  // namespace

void register_shell_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, {"INTERNAL", "The desktop operation could not be completed."});
  bind("phase_one_diagnostic", diagnose);
  bind("resolve_main_window_close", resolve_close);
}

}  // namespace brindlemoor::app
