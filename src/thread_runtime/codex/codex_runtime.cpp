// The Codex runtime of a workspace thread: preparation, then one loop that
// takes the thread's commands first and Codex's messages next, one at a
// time, and sleeps while neither has anything and no flush is due, until a
// command, the stop request, a failure or Codex's end finishes it.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "support/threads/waitable_flag.hpp"
#include "thread_runtime/codex/codex_client.hpp"
#include "thread_runtime/codex/codex_messages.hpp"
#include "thread_runtime/events/event_payloads.hpp"
#include "thread_runtime/events/thread_event_stream.hpp"
#include "thread_runtime/services/runtime_thread.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
namespace provider = agent_output::provider;
using events::CanonicalEventKind;
using nlohmann::json;
using threads::ThreadStatus;

namespace {

class CodexRuntime {
 public:
  explicit CodexRuntime(ThreadRuntimeContext& context)
      : context_(context),
        database_(*context.database),
        thread_id_(context.thread.id),
        stream_(database_, *context.updates, thread_id_, context.stop),
        mapping_(stream_.mapping()) {}

  void run() {
    if (!prepare()) return;
    loop();
  }

 private:
  enum class Pass { next, end };

  // Not while shutting down: what fails then is the shutdown's doing.
  void fail(const std::string& message) {
    if (context_.stop.stop_requested()) return;
    fail_workspace_thread(database_, *context_.updates, thread_id_, message, context_.stop);
  }
  void notify_status(ThreadStatus status) {
    set_thread_status_and_notify(database_, *context_.updates, thread_id_, status);
  }

  // How long Codex has to answer each request of the preparation.
  static CodexChild::Clock::time_point answer_deadline() { return CodexChild::Clock::now() + std::chrono::seconds(30); }

  // Steps 1 to 10; every failure is reported and ends the runtime.
  bool prepare() {
    const auto& thread = context_.thread;
    notify_status(ThreadStatus::starting);

    std::error_code error;
    const fs::path given(thread.worktree_path);
    fs::path worktree = given.is_absolute() ? fs::canonical(given, error) : fs::path();
    if (!given.is_absolute() || error || !fs::is_directory(worktree, error)) {
      fail("The isolated thread worktree is unavailable.");
      return false;
    }
    auto isolated = prepare_isolated_thread_runtime(*context_.data_dir, thread.workspace_id, thread.id,
                                                    agents::agent_kind_id(thread.provider), worktree);
    if (!isolated) {
      fail("The isolated thread runtime is unavailable.");
      return false;
    }
    auto metadata = check_codex_git_metadata(thread.branch_name, worktree);
    if (!metadata) {
      fail("The isolated thread Git metadata is unavailable.");
      return false;
    }

    settings_.worktree = worktree;
    settings_.extra_writable_roots = std::move(*metadata);
    settings_.model = thread.model;
    settings_.effort = thread.effort;
    settings_.isolated_runtime = std::move(*isolated);
    apply_permission_mode(settings_, thread.permission_mode == threads::ThreadPermissionMode::yolo);
    settings_.read_only = false;

    if (context_.browser_broker && context_.browser_broker->is_running()) {
      std::optional<agents::McpServerEntry> bridge;
      if (support::parse_uuid(thread.id)) {
        bridge = prepare_thread_browser_bridge(*context_.data_dir, database_, thread.id, worktree);
      }
      if (!bridge || !build_thread_browser_mcp_entry(settings_, *bridge)) {
        fail("The browser bridge is unavailable for this thread.");
        return false;
      }
      broker_ = context_.browser_broker;
    }

    auto child = spawn_codex_app_server(context_.agent_program, worktree, settings_.isolated_runtime);
    if (!child) {
      fail("Codex could not start for this thread.");
      return false;
    }
    child_ = std::move(*child);

    // A shutdown ends each wait on Codex's answers through the stop token.
    if (!child_->initialize(answer_deadline(), context_.stop)) {
      fail("Codex could not initialize this thread.");
      return false;
    }

    if (thread.provider_session_id) {
      if (!child_->resume_thread(codex_thread_resume_params(*thread.provider_session_id, settings_), answer_deadline(),
                                 context_.stop)) {
        fail("Codex could not resume this thread.");
        return false;
      }
      session_id_ = *thread.provider_session_id;
    } else {
      auto result = child_->start_thread(codex_thread_start_params(settings_), answer_deadline(), context_.stop);
      if (!result) {
        fail("Codex could not create this thread.");
        return false;
      }
      auto session = codex_thread_session_id(*result);
      if (!session) {
        fail("Codex returned an invalid thread session.");
        return false;
      }
      session_id_ = *session;
      static_cast<void>(store_provider_session_id(database_, thread_id_, session_id_));
    }

    // Started only for the message its starter sends next: the thread stays
    // "starting" until that turn runs, never idle for a moment in between.
    static_cast<void>(threads::set_workspace_thread_error(database_, thread_id_, std::nullopt));
    return true;
  }

  // Each pass clears the wake flag before it looks, so whatever Codex or the
  // thread's commands hand over after the look wakes the sleep that follows.
  // The stop request and the commands are looked at before each message:
  // however fast Codex writes, an interrupt, an archive or a shutdown is
  // taken at the next message.
  void loop() {
    const auto wake_up = [woken = woken_] { woken->store(true); };
    context_.commands.notify_with(wake_up);
    child_->messages().notify_with(wake_up);
    const std::stop_callback on_stop(context_.stop, wake_up);
    while (true) {
      woken_->store(false);
      if (context_.stop.stop_requested()) {
        stream_.flush_streamed_text();
        return;
      }
      auto command = context_.commands.try_receive();
      if (command.closed) return;
      if (command.item) {
        if (std::visit([this](auto& value) { return on_command(value); }, *command.item) == Pass::end) return;
        continue;
      }
      auto received = child_->messages().try_receive();
      if (received.closed) {
        stream_.flush_streamed_text();
        stream_.emit_pending_thread_events();
        fail("The Codex thread connection closed.");
        return;
      }
      if (received.item) {
        if (on_message(*received.item) == Pass::end) return;
        stream_.flush_due();
        stream_.emit_due();
        continue;
      }
      stream_.flush_due();
      stream_.emit_pending_thread_events();
      stream_.wait_for(*woken_);
    }
  }

  Pass on_message(CodexMessage& message) {
    auto* event = std::get_if<agent_output::ProviderEvent>(&message);
    if (event == nullptr) {
      stream_.flush_streamed_text();
      return Pass::next;
    }
    if (const auto* response = std::get_if<provider::RpcResponse>(event); response && response->error) {
      fail("Codex rejected the thread operation.");
      return Pass::end;
    }
    if (std::holds_alternative<provider::AgentError>(*event)) {
      fail("The Codex thread failed.");
      return Pass::end;
    }
    if (const auto* output = std::get_if<provider::ToolProgress>(event)) {
      append_command_output(mapping_, *output);
      return Pass::next;
    }
    if (accumulate_text_event(mapping_, *event)) return Pass::next;
    // A message the mapping records nothing for leaves the merged text as it
    // is: flushing before it would store a fast stream one delta at a time.
    if (std::holds_alternative<provider::RawRecord>(*event)) return Pass::next;

    stream_.flush_streamed_text();
    if (const auto* done = std::get_if<provider::ActivityCompleted>(event); done && done->item_id) {
      drop_output(*done->item_id);
    }
    if (const auto* done = std::get_if<provider::ToolResult>(event); done && done->item_id) {
      drop_output(*done->item_id);
    }
    const bool turn_was_active = mapping_.current_turn.has_value();
    if (auto failure = stream_.map(*event)) {
      fail(*failure);
      return Pass::end;
    }
    if (!mapping_.current_turn) {
      if (turn_was_active) {
        mapping_.output_tails.clear();
        mapping_.unreported_output.clear();
        deferred_interrupt_ = false;
        turn_requested_ = false;
      }
    } else if (deferred_interrupt_) {
      static_cast<void>(child_->interrupt_turn(session_id_, *mapping_.current_turn));
      deferred_interrupt_ = false;
    }
    return Pass::next;
  }

  void drop_output(const std::string& item_id) {
    mapping_.output_tails.erase(item_id);
    mapping_.unreported_output.erase(item_id);
  }

  Pass on_command(runtime_command::SendMessage& message) {
    if (mapping_.current_turn) return Pass::next;  // the thread commands refuse a busy thread first
    settings_.model = std::move(message.model);
    settings_.effort = std::move(message.effort);
    const CodexTurnSettings turn_settings = message.read_only_editor_action ? read_only_settings(settings_) : settings_;
    if (!child_->start_turn(codex_turn_params(session_id_, message.text, turn_settings))) {
      fail("Codex could not start the next turn.");
      return Pass::end;
    }
    notify_status(ThreadStatus::running);
    turn_requested_ = true;
    return Pass::next;
  }

  Pass on_command(runtime_command::UpdateSettings& update) {
    settings_.effort = std::move(update.effort);
    settings_.model = std::move(update.model);
    if (update.permission_mode) {
      apply_permission_mode(settings_, *update.permission_mode == threads::ThreadPermissionMode::yolo);
    }
    return Pass::next;
  }

  Pass on_command(runtime_command::Interrupt&) {
    if (mapping_.current_turn) {
      static_cast<void>(child_->interrupt_turn(session_id_, *mapping_.current_turn));
    } else if (turn_requested_) {
      deferred_interrupt_ = true;
    }
    return Pass::next;
  }

  Pass on_command(runtime_command::ResolveApproval& approval) {
    auto pending = mapping_.pending_approvals.find(approval.request_id);
    if (pending == mapping_.pending_approvals.end()) return Pass::next;
    const json request_id = std::move(pending->second);
    mapping_.pending_approvals.erase(pending);
    static_cast<void>(child_->answer_approval(request_id, codex_approval_decision(approval.decision)));
    auto payload = support::write_record<json>(ApprovalResolvedPayload{approval.request_id, approval.decision});
    stream_.record({CanonicalEventKind::ApprovalResolved, std::nullopt, std::nullopt, std::nullopt, "Approval resolved",
                    approval.decision, "resolved", std::move(payload)});
    notify_status(ThreadStatus::running);
    return Pass::next;
  }

  Pass on_command(runtime_command::ReloadCapabilities& reload) {
    stream_.flush_streamed_text();
    if (reload.acknowledgement) reload.acknowledgement->set_value();
    return Pass::end;
  }

  Pass on_command(runtime_command::Stop&) {
    stream_.flush_streamed_text();
    return Pass::end;
  }

  ThreadRuntimeContext& context_;
  storage::DatabaseHandle& database_;
  const std::string thread_id_;
  ThreadEventStream stream_;
  ThreadMappingState& mapping_;
  std::unique_ptr<CodexChild> child_;
  std::shared_ptr<const BrowserBrokerService> broker_;  // kept while a bridge is in use
  std::string session_id_;
  CodexTurnSettings settings_;
  bool turn_requested_ = false;
  bool deferred_interrupt_ = false;
  // Set by the command queue and by Codex's output pump.
  std::shared_ptr<support::WaitableFlag> woken_ = std::make_shared<support::WaitableFlag>();
};

}  // namespace

void run_codex_thread_runtime(ThreadRuntimeContext& context) {
  CodexRuntime runtime(context);
  runtime.run();
}

}  // namespace brindlemoor::thread_runtime
