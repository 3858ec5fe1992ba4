// The runtime of a thread whose agent runs one process per message: Claude
// Code, OpenCode and the generic command-line agents. Between turns it waits
// for a command; during a turn it sleeps until a command, an event of the
// agent or its exit arrives or a flush of streamed text is due, until the
// process exits or is interrupted or stopped. The next message resumes the
// agent's own conversation by the session id the last process reported.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agents/launch/run_command_line.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "support/random/uuid.hpp"
#include "support/text/terminal_escapes.hpp"
#include "support/text/utf8.hpp"
#include "support/threads/waitable_flag.hpp"
#include "thread_runtime/codex/codex_client.hpp"
#include "thread_runtime/events/thread_event_stream.hpp"
#include "thread_runtime/per_turn/opencode_skills.hpp"
#include "thread_runtime/per_turn/turn_launch.hpp"
#include "thread_runtime/services/runtime_thread.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
namespace provider = agent_output::provider;
using agents::AgentKind;
using threads::ThreadStatus;

namespace {

// How long what the agent left running may still write after it exited.
constexpr auto late_output_window = std::chrono::milliseconds(250);
// How long a pump that is still behind on what the exited agent wrote is
// waited for; the bound holds when something that escaped the agent's tree
// keeps its standard output open.
constexpr auto late_output_catch_up_limit = std::chrono::seconds(10);
constexpr std::size_t session_id_bytes = 512;
constexpr std::size_t claude_failure_text_bytes = 2'048;
// What a thread's stored error holds.
constexpr std::size_t thread_error_bytes = 1'024;

// 1 to 512 bytes without a control character (C0, DEL or C1).
bool is_storable_session_id(std::string_view id) {
  if (id.empty() || id.size() > session_id_bytes) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F) return false;
  }
  return true;
}

// The conversation an event names, for the agents whose lines do not.
std::optional<std::string> event_session_id(const agent_output::ProviderEvent& event) {
  return std::visit(
      [](const auto& value) -> std::optional<std::string> {
        if constexpr (requires { value.thread_id; }) {
          return value.thread_id;
        } else {
          return std::nullopt;
        }
      },
      event);
}

bool is_turn_end(const agent_output::ProviderEvent& event) {
  return std::holds_alternative<provider::TurnCompleted>(event) ||
         std::holds_alternative<provider::TurnInterrupted>(event) ||
         std::holds_alternative<provider::TurnFailed>(event);
}

// An agent's standard error as one text for the user: escape sequences and
// control characters (tab and line feed aside) removed, trimmed. A character
// that the tail's cut began inside is dropped.
std::string cleaned_error_text(std::string_view bytes) {
  while (!bytes.empty() && support::is_continuation_byte(bytes.front())) bytes.remove_prefix(1);
  const std::string text =
      support::remove_escape_sequences(support::decode_lossy(bytes), support::EscapeForms::through_first_letter);
  std::string kept;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) continue;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    kept.push_back(text[i]);
  }
  return std::string(support::trim_white_space(kept));
}

std::string_view claude_failure_text(TurnOutputFailure failure) {
  switch (failure) {
    case TurnOutputFailure::line_too_long:
      return claude_thread_error_text(ClaudeThreadError::stream_message_too_long);
    case TurnOutputFailure::read_failed:
      return claude_thread_error_text(ClaudeThreadError::transport_unavailable);
    case TurnOutputFailure::invalid_json:
      return claude_thread_error_text(ClaudeThreadError::invalid_json);
    case TurnOutputFailure::invalid_text:
      break;
  }
  return claude_thread_error_text(ClaudeThreadError::invalid_text);
}

class PerTurnRuntime {
 public:
  explicit PerTurnRuntime(ThreadRuntimeContext& context)
      : context_(context),
        database_(*context.database),
        thread_(context.thread),
        stream_(database_, *context.updates, thread_.id, context.stop),
        session_id_(thread_.provider_session_id),
        yolo_(thread_.permission_mode == threads::ThreadPermissionMode::yolo) {
    context_.commands.notify_with(wake_up());
  }

  void run() {
    if (!start()) return;
    while (true) {
      auto command = context_.commands.receive();
      if (command.closed || !command.item) return;
      if (auto* message = std::get_if<runtime_command::SendMessage>(&*command.item)) {
        if (run_turn(*message) == Next::end) return;
        while (auto next = std::exchange(held_message_, std::nullopt)) {
          if (run_turn(*next) == Next::end) return;
        }
      } else if (auto* update = std::get_if<runtime_command::UpdateSettings>(&*command.item)) {
        take_settings(*update);
      } else if (auto* reload = std::get_if<runtime_command::ReloadCapabilities>(&*command.item)) {
        acknowledge(*reload);
        return;
      } else if (std::holds_alternative<runtime_command::Stop>(*command.item)) {
        return;
      }
      // Interrupt and ResolveApproval: nothing runs between turns.
    }
  }

 private:
  enum class Next { wait, end };

  void fail(const std::string& message) {
    fail_workspace_thread(database_, *context_.updates, thread_.id, message, context_.stop);
  }
  // A turn that cannot go on: what it recorded is announced first.
  Next fail_turn(const std::string& message) {
    stream_.emit_pending_thread_events();
    fail(message);
    return Next::end;
  }

  // What a producer runs after handing something over: the turn's loop
  // wakes. Holds the flag, which may outlive the runtime in a sender's hands.
  std::function<void()> wake_up() const {
    return [woken = woken_] { woken->store(true); };
  }

  bool broker_running() const { return context_.browser_broker && context_.browser_broker->is_running(); }

  std::optional<agents::McpServerEntry> browser_bridge() {
    return prepare_thread_browser_bridge(*context_.data_dir, database_, thread_.id, worktree_);
  }

  // S1 to S4.
  bool start() {
    auto family = turn_family(thread_.provider);
    if (!family) {
      fail("This agent does not support workspace threads yet.");
      return false;
    }
    family_ = *family;
    auto isolated = prepare_isolated_thread_runtime(*context_.data_dir, thread_.workspace_id, thread_.id,
                                                    agents::agent_kind_id(thread_.provider), thread_.worktree_path);
    if (!isolated) {
      fail("The isolated thread runtime is unavailable.");
      return false;
    }
    isolated_ = std::move(*isolated);
    std::error_code error;
    worktree_ = fs::canonical(thread_.worktree_path, error);
    if (error) worktree_ = thread_.worktree_path;
    if (broker_running() && (!support::parse_uuid(thread_.id) || !browser_bridge())) {
      fail("The browser bridge is unavailable for this thread.");
      return false;
    }
    // A runtime is started only for the message its starter sends next: the
    // thread stays "starting" until that turn runs, so that a read between
    // the two never finds it idle and lets a second message in.
    static_cast<void>(threads::set_workspace_thread_error(database_, thread_.id, std::nullopt));
    return true;
  }

  void take_settings(const runtime_command::UpdateSettings& update) {
    if (update.permission_mode) yolo_ = *update.permission_mode == threads::ThreadPermissionMode::yolo;
  }

  static void acknowledge(runtime_command::ReloadCapabilities& reload) {
    if (reload.acknowledgement) reload.acknowledgement->set_value();
  }

  // T1 to T12.
  Next run_turn(runtime_command::SendMessage& message) {
    if (std::exchange(error_stored_, false)) {
      static_cast<void>(threads::set_workspace_thread_error(database_, thread_.id, std::nullopt));
    }
    turn_id_ = support::new_uuid_text();
    terminal_event_ = false;
    stream_.restart_flush_clocks();
    static_cast<void>(stream_.map(provider::TurnStarted{std::nullopt, turn_id_}));
    set_thread_status_and_notify(database_, *context_.updates, thread_.id, ThreadStatus::running);

    std::optional<agents::McpServerEntry> bridge;
    if (broker_running()) {
      bridge = browser_bridge();
      if (!bridge) return fail_turn("The browser bridge is unavailable for this thread.");
    }
    std::optional<fs::path> skill_folder;
    if (family_ == TurnFamily::opencode) {
      auto prepared = prepare_opencode_skill_folder(*context_.data_dir, database_, thread_.id);
      if (!prepared) return fail_turn("The assigned skills could not be prepared for this thread.");
      skill_folder = std::move(*prepared);
    }
    auto [model, effort] =
        agents::filter_model_and_effort(thread_.provider, std::move(message.model), std::move(message.effort));

    TurnRequest request{thread_.provider,
                        context_.agent_program,
                        worktree_,
                        thread_.id,
                        thread_.provider_id,
                        std::move(message.text),
                        std::move(model),
                        std::move(effort),
                        session_id_,
                        yolo_,
                        message.read_only_editor_action,
                        std::move(bridge),
                        std::move(skill_folder),
                        agents::EnvironmentMap(isolated_.environment.begin(), isolated_.environment.end())};
    request.environment.insert_or_assign("TERM", "xterm-256color");
    request.environment.insert_or_assign("COLORTERM", "truecolor");
    request.environment.insert_or_assign("TERM_PROGRAM", "brindlemoor");
    TurnLaunchResult launch = family_ == TurnFamily::claude     ? build_claude_turn_launch(std::move(request))
                              : family_ == TurnFamily::opencode ? build_opencode_turn_launch(std::move(request))
                                                                : build_generic_turn_launch(std::move(request));
    if (!launch) return fail_turn(launch.error());
    auto started = ThreadTurnProcess::start(std::move(*launch), wake_up());
    if (!started) return fail_turn(std::string(turn_start_failure_text(family_)));
    process_ = std::move(*started);

    const auto outcome = follow_turn();
    if (outcome != TurnOutcome::exited) {
      if (outcome == TurnOutcome::interrupted) return end_turn();
      process_.reset();  // released
      return Next::end;
    }
    if (!read_late_output()) {
      process_.reset();  // released
      return Next::end;
    }
    stream_.flush_streamed_text();
    if (!terminal_event_) {
      if (exit_code_ == 0) {
        static_cast<void>(stream_.map(provider::TurnCompleted{std::nullopt, turn_id_}));
      } else {
        const std::string failure = exit_failure_text();
        error_stored_ = threads::set_workspace_thread_error(
                            database_, thread_.id, std::string(support::cut_at_byte_limit(failure, thread_error_bytes)))
                            .has_value();
        static_cast<void>(stream_.map(provider::TurnFailed{std::nullopt, turn_id_, failure}));
      }
    }
    return end_turn();
  }

  // T11 and T12.
  Next end_turn() {
    stream_.emit_pending_thread_events();
    process_.reset();  // released
    auto& mapping = stream_.mapping();
    mapping.texts.clear();
    mapping.output_tails.clear();
    mapping.unreported_output.clear();
    return Next::wait;
  }

  // What the agent wrote on standard error, after its name: for Claude Code
  // the start of what its tail kept, for the others the end, where an agent
  // says why it stopped, within what the thread's error holds. The process
  // is released by then, so that the tail is complete.
  std::string exit_failure_text() const {
    const auto text = cleaned_error_text(process_->error_tail());
    if (text.empty()) return "The agent turn exited before completing.";
    const std::string name = fmt::format("{}: ", agents::agent_adapter_manifest_entry(thread_.provider).display_name);
    const auto shown = family_ == TurnFamily::claude
                           ? support::cut_at_byte_limit(text, claude_failure_text_bytes)
                           : support::cut_to_last_bytes(text, thread_error_bytes - name.size());
    return name + std::string(support::trim_white_space(shown));
  }

  enum class TurnOutcome { exited, interrupted, ended };

  // T6, until the process exits, an interrupt or a stop. Every pass looks at
  // everything after clearing the wake flag, and sleeps only when it found
  // nothing: what arrives in between sets the flag again. The commands are
  // looked at before each message, so that however fast the agent writes a
  // stop is taken at the next one.
  TurnOutcome follow_turn() {
    while (true) {
      woken_->store(false);
      auto command = context_.commands.try_receive();
      if (command.closed) {
        process_->stop();
        return TurnOutcome::ended;
      }
      if (command.item) {
        if (auto* update = std::get_if<runtime_command::UpdateSettings>(&*command.item)) {
          take_settings(*update);
        } else if (std::holds_alternative<runtime_command::Interrupt>(*command.item)) {
          process_->stop();
          stream_.flush_streamed_text();
          static_cast<void>(stream_.map(provider::TurnInterrupted{std::nullopt, turn_id_}));
          return TurnOutcome::interrupted;
        } else if (auto* reload = std::get_if<runtime_command::ReloadCapabilities>(&*command.item)) {
          process_->stop();
          acknowledge(*reload);
          return TurnOutcome::ended;
        } else if (std::holds_alternative<runtime_command::Stop>(*command.item)) {
          process_->stop();
          return TurnOutcome::ended;
        } else if (auto* next = std::get_if<runtime_command::SendMessage>(&*command.item);
                   next && terminal_event_ && !held_message_) {
          // The agent has reported the end of its turn, so the thread no
          // longer shows as busy and the user may already have sent the
          // next message: it runs once this process is released.
          held_message_ = std::move(*next);
        }
        // Any other SendMessage, and ResolveApproval: a running turn takes neither.
        // A command taken may have had others queued behind it.
        continue;
      }
      auto received = process_->messages().try_receive();
      if (received.item) {
        if (!take(*received.item, false)) return TurnOutcome::ended;
        stream_.flush_due();
        stream_.emit_due();
        continue;
      }
      stream_.flush_due();
      stream_.emit_pending_thread_events();
      auto exited = process_->poll_exit();
      if (!exited) {
        fail("The selected agent thread connection closed.");
        return TurnOutcome::ended;
      }
      if (*exited) {
        exit_code_ = **exited;
        return TurnOutcome::exited;
      }
      stream_.wait_for(*woken_);
    }
  }

  // T7: what the pumps deliver after the exit; false when the thread has
  // failed. What the agent left running may write for 250 ms more; then it
  // is ended, and what the pipes still hold is taken to its end however long
  // the pump takes (a loaded machine): without it the turn would end without
  // the agent's own result. The process is released at the end, its pumps
  // joined.
  bool read_late_output() {
    const auto exited = std::chrono::steady_clock::now();
    const auto window_end = exited + late_output_window;
    const auto catch_up_end = exited + late_output_catch_up_limit;
    bool leftovers_ended = false;
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      if (!leftovers_ended && now >= window_end) {
        process_->end_leftovers();
        leftovers_ended = true;
      }
      if (now >= catch_up_end) break;
      auto received = process_->messages().receive_for((leftovers_ended ? catch_up_end : window_end) - now);
      if (received.closed) break;
      if (received.item && !take(*received.item, true)) return false;
    }
    process_->release();
    return take_waiting_output();
  }

  // What the pump sent before it was joined.
  bool take_waiting_output() {
    while (true) {
      auto received = process_->messages().try_receive();
      if (!received.item) return true;
      if (!take(*received.item, true)) return false;
    }
  }

  // One message of the pump; false when the thread has failed.
  bool take(TurnMessage& message, bool late) {
    auto* output = std::get_if<TurnOutput>(&message);
    if (output == nullptr) {
      // Claude Code's reader ends at a line it cannot read; the turn fails
      // with what went wrong. The other readers skip such a line.
      if (family_ != TurnFamily::claude) return true;
      const std::string text(claude_failure_text(std::get<TurnOutputFailure>(message)));
      return take_event(provider::TurnFailed{std::nullopt, turn_id_, text}, late);
    }
    auto session = output->session_id ? output->session_id : event_session_id(output->event);
    if (session && is_storable_session_id(*session)) {
      session_id_ = *session;
      static_cast<void>(store_provider_session_id(database_, thread_.id, *session));
    }
    return take_event(std::move(output->event), late);
  }

  bool take_event(agent_output::ProviderEvent event, bool late) {
    auto adopted = adopt_turn_event(std::move(event), turn_id_);
    if (!adopted) return true;
    if (is_turn_end(*adopted)) terminal_event_ = true;
    if (auto* output = std::get_if<provider::ToolProgress>(&*adopted); output && !late) {
      append_command_output(stream_.mapping(), *output);
      return true;
    }
    if (accumulate_text_event(stream_.mapping(), *adopted)) return true;
    if (!late) stream_.flush_streamed_text();
    if (auto failure = stream_.map(*adopted)) {
      fail_turn(*failure);
      return false;
    }
    return true;
  }

  ThreadRuntimeContext& context_;
  storage::DatabaseHandle& database_;
  const threads::WorkspaceThread& thread_;
  ThreadEventStream stream_;
  std::optional<std::string> session_id_;
  bool yolo_;
  TurnFamily family_ = TurnFamily::generic;
  IsolatedThreadRuntime isolated_;
  fs::path worktree_;
  std::string turn_id_;
  bool terminal_event_ = false;
  std::int32_t exit_code_ = 0;
  // The last turn's failure is the thread's error until the next turn.
  bool error_stored_ = false;
  std::unique_ptr<ThreadTurnProcess> process_;
  std::optional<runtime_command::SendMessage> held_message_;
  // Set by the command queue, the turn's pumps and the agent's exit.
  std::shared_ptr<support::WaitableFlag> woken_ = std::make_shared<support::WaitableFlag>();
};

}  // namespace

void run_per_turn_agent_runtime(ThreadRuntimeContext& context) {
  PerTurnRuntime runtime(context);
  runtime.run();
}

}  // namespace brindlemoor::thread_runtime
