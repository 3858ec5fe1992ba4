#include "terminals/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "support/json/json_text_writer.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/terminal_broker.hpp"
#include "terminals/sessions/global_terminal.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_restart.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/workspace/workspace_start.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <optional>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {

using support::field;
using support::UnknownKeys;

const support::RecordReader<TerminalOutputRequest>& record_reader(support::Tag<TerminalOutputRequest>) {
  using R = TerminalOutputRequest;
  static const support::RecordReader<R> reader(
      "TerminalOutputRequest", UnknownKeys::ignore,
      {field("terminalId", &R::terminal_id), field("offset", &R::offset), field("waitMs", &R::wait_ms)});
  return reader;
}

const support::RecordReader<TerminalWriteRequest>& record_reader(support::Tag<TerminalWriteRequest>) {
  using R = TerminalWriteRequest;
  static const support::RecordReader<R> reader("TerminalWriteRequest", UnknownKeys::ignore,
                                               {field("terminalId", &R::terminal_id), field("data", &R::data)});
  return reader;
}

const support::RecordReader<TerminalResizeRequest>& record_reader(support::Tag<TerminalResizeRequest>) {
  using R = TerminalResizeRequest;
  static const support::RecordReader<R> reader(
      "TerminalResizeRequest", UnknownKeys::ignore,
      {field("terminalId", &R::terminal_id), field("cols", &R::cols), field("rows", &R::rows)});
  return reader;
}

const support::RecordReader<GlobalTerminalRequest>& record_reader(support::Tag<GlobalTerminalRequest>) {
  using R = GlobalTerminalRequest;
  static const support::RecordReader<R> reader("GlobalTerminalRequest", UnknownKeys::ignore,
                                               {field("cwd", &R::cwd), field("profileId", &R::profile_id)});
  return reader;
}

namespace {

using core::ApplicationState;
using ipc::CommandOutcome;
using ipc::fail;

// The output, often the whole kept 80,000 bytes, is escaped once into the
// answer and never copied into a value tree first, unchecked: the kept
// output is well-formed UTF-8 (checked as it was kept). Keys sorted as the
// front end reads them.
const support::RecordReader<TerminalOutputSlice>& output_slice_writer() {
  using R = TerminalOutputSlice;
  using support::written_field;
  auto data = written_field("data", &R::data);
  data.write_text = [](support::JsonTextWriter& out, const R& slice) { out.well_formed_string(slice.data); };
  static const support::RecordReader<R> writer(
      "TerminalOutputSlice", support::UnknownKeys::ignore,
      {written_field("cols", &R::cols), std::move(data), written_field("exitCode", &R::exit_code),
       written_field("name", &R::name), written_field("offset", &R::offset), written_field("pid", &R::pid),
       written_field("reset", &R::reset), written_field("rows", &R::rows),
       support::derived_field<R>("status", [](const R& r) { return std::string(terminal_status_text(r.status)); })});
  return writer;
}

std::string output_slice_text(const TerminalOutputSlice& slice) {
  std::string text;
  // Room for the escapes of colour codes and line ends (a compiler's or a
  // test runner's output grows by about an eighth), so that the answer is
  // not moved to a buffer twice its size halfway through.
  text.reserve(slice.data.size() + slice.data.size() / 4 + 192);
  support::JsonTextWriter out(text);
  output_slice_writer().write_text(out, slice);
  return text;
}

bool is_terminal_id(const std::string& text) { return support::parse_uuid(text).has_value(); }

ipc::JsonText null_answer() { return ipc::json_text(nlohmann::json(nullptr)); }

// The refreshed desktop snapshot, taken within the same terminal operation.
CommandOutcome desktop_snapshot_answer(ApplicationState& state) {
  auto snapshot = workspaces::load_desktop_snapshot(state, std::nullopt);
  if (!snapshot) return fail(terminal_operation_failed());
  return ipc::JsonText{workspaces::encode_desktop_snapshot(std::move(*snapshot))};
}

std::uint64_t asked_wait_ms(const TerminalOutputRequest& request) { return request.wait_ms.value_or(0); }

bool is_valid_output_request(const TerminalOutputRequest& request) {
  return is_terminal_id(request.terminal_id) && asked_wait_ms(request) <= max_output_wait_ms;
}

CommandOutcome get_terminal_output(ApplicationState& state, const TerminalOutputRequest& request) {
  if (!is_valid_output_request(request)) return fail(invalid_terminal_request());
  if (!state.terminals) return fail(terminal_operation_failed());
  auto slice =
      terminal_output_for_viewer(*state.terminals, request.terminal_id, request.offset, asked_wait_ms(request));
  if (slice.status == TerminalStatus::exited || slice.status == TerminalStatus::unavailable) {
    revoke_broker_root(state, request.terminal_id);
  }
  if (slice.status == TerminalStatus::exited) {
    auto restarted = restart_after_failed_resume(state, request.terminal_id);
    if (!restarted) return fail(std::move(restarted.error()));
    // The client's offset belongs to the ended program: the new one is read from its start.
    if (*restarted) slice = terminal_output_for_viewer(*state.terminals, request.terminal_id, std::nullopt, 0);
  }
  return ipc::JsonText{output_slice_text(slice)};
}

// Answered on the dispatching thread when the output command would answer at
// once with a live terminal's output: no wait, and nothing of an ended
// terminal to handle. An answer that gathers a fast program's output first
// is put off, and answered by the terminal's reader. Otherwise none, and the
// command runs as usual.
std::optional<CommandOutcome> output_ready_now(ApplicationState& state, const TerminalOutputRequest& request,
                                               const ipc::Later& later) {
  if (!is_valid_output_request(request) || !state.terminals) return std::nullopt;
  PutOffAnswer put_off;
  if (later.may_put_off()) put_off = [&later] { return later.put_off(); };
  const auto slice = terminal_output_ready_for_viewer(*state.terminals, request.terminal_id, request.offset,
                                                      asked_wait_ms(request), put_off);
  if (!slice) return std::nullopt;
  return ipc::JsonText{output_slice_text(*slice)};
}

CommandOutcome stop_terminal(ApplicationState& state, const TerminalIdRequest& request) {
  if (!is_terminal_id(request.id)) return fail(invalid_terminal_request());
  if (!state.terminals) return fail(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> CommandOutcome {
    // Before the save, which would otherwise cut a slow discovery short.
    keep_discovery_past_stop(*state.terminals, request.id);
    if (const auto snapshot = snapshot_terminal_session(*state.terminals, request.id)) {
      save_terminal_transcript(state, *snapshot);
    }
    revoke_broker_root(state, request.id);
    if (auto stopped = stop_terminal_session(*state.terminals, request.id); !stopped) {
      return fail(std::move(stopped.error()));
    }
    return desktop_snapshot_answer(state);
  });
}

CommandOutcome pause_workspace(ApplicationState& state, const WorkspaceRequest& request) {
  if (!state.terminals) return fail(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> CommandOutcome {
    // Whatever keeps the workspace from loading, to the front end it has no terminals.
    if (!workspaces::load_workspace_summary(state, request.id)) return fail(terminal_not_found());
    stop_workspace_sessions(state, request.id);
    auto update = load_workspace_terminal_state(state, request.id);
    if (!update) return fail(std::move(update.error()));
    return ipc::JsonText{serialize_terminal_update(*update)};
  });
}

CommandOutcome start_workspace(ApplicationState& state, const WorkspaceRequest& request) {
  auto update = start_workspace_terminals(state, request.id);
  if (!update) return fail(std::move(update.error()));
  return ipc::JsonText{serialize_terminal_update(*update)};
}

CommandOutcome restart_terminal_command(ApplicationState& state, const TerminalIdRequest& request) {
  if (!is_terminal_id(request.id)) return fail(invalid_terminal_request());
  if (!state.terminals) return fail(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> CommandOutcome {
    if (auto restarted = restart_terminal(state, request.id); !restarted) {
      return fail(std::move(restarted.error()));
    }
    return desktop_snapshot_answer(state);
  });
}

CommandOutcome start_global_terminal_command(ApplicationState& state, const GlobalTerminalRequest& request) {
  if (!state.terminals) return fail(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> CommandOutcome {
    if (auto started = start_global_terminal(state, request.cwd, request.profile_id); !started) {
      return fail(std::move(started.error()));
    }
    return desktop_snapshot_answer(state);
  });
}

CommandOutcome write_terminal(ApplicationState& state, const TerminalWriteRequest& request) {
  if (!is_terminal_id(request.terminal_id)) return fail(invalid_terminal_request());
  if (!state.terminals) return fail(terminal_operation_failed());
  auto written = terminal_write_prompt_input(*state.terminals, request.terminal_id, request.data);
  if (!written) return fail(std::move(written.error()));
  // Keys typed into a terminal that has ended go nowhere: the window is told
  // so rather than shown them as taken. An id never known stays a quiet no.
  if (!*written && state.terminals->find(request.terminal_id)) return fail(terminal_not_found());
  return null_answer();
}

CommandOutcome resize_terminal(ApplicationState& state, const TerminalResizeRequest& request) {
  if (!is_terminal_id(request.terminal_id) || !is_valid_terminal_size(request.cols, request.rows)) {
    return fail(invalid_terminal_request());
  }
  if (!state.terminals) return fail(terminal_operation_failed());
  auto resized = resize_terminal_session(*state.terminals, request.terminal_id, request.cols, request.rows);
  if (!resized) return fail(std::move(resized.error()));
  return null_answer();
}

}  // namespace

void register_terminals_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, terminal_operation_failed());
  bind("phase_six_get_terminal_output", output_ready_now, get_terminal_output);
  bind("phase_six_stop_terminal", stop_terminal);
  bind("phase_six_pause_workspace", pause_workspace);
  bind("phase_six_start_workspace", start_workspace);
  bind("phase_six_restart_terminal", restart_terminal_command);
  bind("phase_six_start_global_terminal", start_global_terminal_command);
  bind("phase_six_write_terminal", write_terminal);
  bind("phase_six_resize_terminal", resize_terminal);
}

}  // namespace brindlemoor::terminals
