#include "app/shell_commands.hpp"

#include "app/request_records.hpp"
#include "ipc/command_binder.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::app {
namespace {

using ipc::CommandOutcome;

std::unexpected<ipc::Failure> plain(std::string_view sentence) {
  return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::string(sentence)});
}

bool is_probe_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

struct RendererProbe {
  std::string probe_id;
  std::string renderer;
  bool ready = true;
  std::string runtime;
};

const support::RecordReader<RendererProbe>& record_reader(support::Tag<RendererProbe>) {
  using R = RendererProbe;
  using support::field;
  static const support::RecordReader<R> reader(
      "RendererProbe", support::UnknownKeys::ignore,
      {field("probeId", &R::probe_id), field("renderer", &R::renderer), field("ready", &R::ready),
       field("runtime", &R::runtime)});
  return reader;
}

CommandOutcome diagnose(const std::string& probe_id, const std::string& renderer) {
  if (probe_id.empty()) return plain("probeId must not be empty");
  if (probe_id.size() > 64) return plain("probeId exceeds the 64-byte limit");
  if (!std::all_of(probe_id.begin(), probe_id.end(), is_probe_byte)) {
    return plain("probeId contains unsupported characters");
  }
  if (renderer != renderer_identifier) return plain("renderer is not supported by the Phase 1 diagnostic");
  const RendererProbe probe{.probe_id = probe_id,
                            .renderer = std::string(renderer_identifier),
                            .ready = true,
                            .runtime = std::string(runtime_name)};
  return ipc::json_text(support::write_record<nlohmann::ordered_json>(probe));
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
