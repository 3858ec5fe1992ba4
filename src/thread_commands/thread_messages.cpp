#include "thread_commands/thread_messages.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "agents/detection/agent_detection.hpp"
#include "agents/launch/user_text.hpp"
#include "capabilities/store/capability_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_options.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"
#include "threads/worktree/thread_prompt.hpp"

namespace brindlemoor::thread_commands {

namespace {

namespace errors = threads::errors;
using thread_runtime::Delivery;

constexpr std::size_t max_message_bytes = 100000;
constexpr std::size_t max_approval_request_id_bytes = 200;
constexpr std::array<std::string_view, 4> approval_decisions = {"accept", "accept-for-session", "decline", "cancel"};

std::unexpected<ipc::CommandError> refuse(ipc::CommandError error) { return std::unexpected(std::move(error)); }

// Trimmed, 1 to 100000 bytes, no NUL; none otherwise.
std::optional<std::string_view> message_text(std::string_view text) {
  const auto trimmed = support::trim_white_space(text);
  if (trimmed.empty() || trimmed.size() > max_message_bytes || trimmed.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return trimmed;
}

PageResult newest_page(const core::ApplicationState& state, std::string_view thread_id) {
  return threads::load_workspace_thread_page(state, thread_id, std::nullopt, std::nullopt);
}

// Steps of the message path that change the store before the prompt exists:
// the applied mark goes, and a placeholder title gives way to one taken from
// the message. `thread` follows what was stored.
std::expected<void, ipc::CommandError> prepare_thread_for_message(const core::ApplicationState& state,
                                                                  threads::WorkspaceThread& thread,
                                                                  std::string_view display_text) {
  if (thread.applied_at) {
    auto cleared = threads::clear_workspace_thread_applied(*state.database, thread.id);
    if (!cleared) return refuse(threads::map_thread_storage_error(cleared.error()));
    if (!*cleared) return refuse(errors::invalid_state());
    thread.applied_at.reset();
  }
  if (threads::is_placeholder_thread_title(thread.title)) {
    const std::string title = threads::derive_thread_title(display_text);
    auto stored = threads::set_automatic_thread_title(*state.database, thread.id, title);
    if (!stored) return refuse(threads::map_thread_storage_error(stored.error()));
    if (*stored) thread.title = std::string(support::trim_white_space(title));
  }
  return {};
}

std::expected<std::string, ipc::CommandError> thread_prompt(const core::ApplicationState& state,
                                                            std::string_view thread_id, std::string_view message) {
  auto bindings = capabilities::list_capability_bindings(*state.database);
  if (!bindings) return refuse(threads::map_thread_storage_error(bindings.error()));
  auto skills = capabilities::list_skills(*state.database);
  if (!skills) return refuse(threads::map_thread_storage_error(skills.error()));
  const auto selected = threads::select_thread_skill_ids(*bindings, thread_id);
  const auto chosen = threads::filter_selected_skills(*skills, selected);
  auto prompt = threads::build_thread_prompt(message, chosen);
  if (!prompt) return refuse(errors::capabilities_too_large());
  return std::move(*prompt);
}

std::expected<void, ipc::CommandError> append_user_message_event(const core::ApplicationState& state,
                                                                 std::string_view thread_id, std::string_view text,
                                                                 const nlohmann::json& payload) {
  threads::WorkspaceThreadEvent event;
  event.id = support::new_uuid_text();
  event.thread_id = std::string(thread_id);
  event.occurred_at = support::now_rfc3339();
  event.kind = threads::CanonicalEventKind::UserMessage;
  event.role = "user";
  event.status = "completed";
  event.text = std::string(text);
  event.payload = payload;
  auto appended = threads::append_workspace_thread_event(*state.database, std::move(event));
  if (!appended) return refuse(threads::map_thread_storage_error(appended.error()));
  return {};
}

// The answer of a command that reached a live runtime, or the failure of one
// that found none.
PageResult after_delivery(const core::ApplicationState& state, std::string_view thread_id, Delivery delivery) {
  if (delivery != Delivery::delivered) return refuse(errors::invalid_state());
  return newest_page(state, thread_id);
}

}  // namespace

std::expected<std::filesystem::path, ipc::CommandError> resolve_thread_agent_executable(agents::AgentKind kind) {
  for (const auto& agent : agents::detect_agent_clis()) {
    if (agent.kind != kind || agent.missing) continue;
    if (!agent.executable_path) break;
    return std::filesystem::path(*agent.executable_path);
  }
  return refuse(errors::agent_unavailable());
}

Delivery dispatch_thread_turn(thread_runtime::ThreadServices& services, const core::ApplicationState& state,
                              const threads::WorkspaceThread& thread, const std::filesystem::path& agent_program,
                              std::string prompt, std::optional<std::uint8_t> read_only_action) {
  const thread_runtime::runtime_command::SendTurn turn{std::move(prompt), thread.effort, thread.model,
                                                       read_only_action};
  auto sender = thread_runtime::ensure_thread_runtime(services, state, thread, agent_program);
  if (!sender) return Delivery::not_delivered;
  if (sender->send(turn)) return Delivery::delivered;
  // The runtime behind the entry has ended on its own: replace it, once.
  static_cast<void>(thread_runtime::remove_thread_runtime(services, thread.id));
  sender = thread_runtime::ensure_thread_runtime(services, state, thread, agent_program);
  if (!sender || !sender->send(turn)) return Delivery::not_delivered;
  return Delivery::delivered;
}

PageResult send_workspace_thread_message(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                         const SendWorkspaceThreadMessageRequest& request,
                                         const ThreadMessageOptions& options, const nlohmann::json& payload) {
  const auto message = message_text(request.message);
  if (!support::parse_uuid(request.thread_id) || !message) return refuse(errors::invalid_argument());
  const auto display_text = message_text(options.display_text ? *options.display_text : request.message);
  if (!display_text) return refuse(errors::invalid_argument());

  auto claim = services.message_locks.lock(request.thread_id);
  auto thread = threads::load_requested_thread(state, request.thread_id);
  if (!thread) return refuse(std::move(thread.error()));
  if (thread->is_archived()) return refuse(errors::invalid_state());
  if (threads::is_busy(thread->status)) return refuse(errors::thread_busy());
  auto workspace = threads::load_thread_workspace(state, thread->workspace_id);
  if (!workspace) return refuse(std::move(workspace.error()));
  if (auto tab = threads::check_thread_tab(workspace->tabs, thread->tab_id); !tab) {
    return refuse(std::move(tab.error()));
  }
  const auto program = resolve_thread_agent_executable(thread->provider);
  if (!program) return refuse(program.error());
  // The turn's prompt begins with the message: a message the agent would
  // read as an option is refused before the thread changes.
  if (auto taken = agents::check_user_text(thread->provider, *message); !taken) {
    return refuse({"INVALID_ARGUMENT", std::move(taken.error())});
  }

  if (auto prepared = prepare_thread_for_message(state, *thread, *display_text); !prepared) {
    return refuse(std::move(prepared.error()));
  }
  auto prompt = thread_prompt(state, thread->id, *message);
  if (!prompt) return refuse(std::move(prompt.error()));
  if (auto appended = append_user_message_event(state, thread->id, *display_text, payload); !appended) {
    return refuse(std::move(appended.error()));
  }
  if (auto starting = threads::set_workspace_thread_status(*state.database, thread->id, threads::ThreadStatus::starting);
      !starting) {
    return refuse(threads::map_thread_storage_error(starting.error()));
  }

  const auto delivery =
      dispatch_thread_turn(services, state, *thread, *program, std::move(*prompt), options.read_only_action);
  if (delivery == Delivery::delivered) return newest_page(state, request.thread_id);
  static_cast<void>(threads::set_workspace_thread_status(*state.database, thread->id, threads::ThreadStatus::failed));
  static_cast<void>(threads::set_workspace_thread_error(*state.database, thread->id,
                                                        std::string(errors::runtime_failed().message)));
  return refuse(errors::runtime_failed());
}

PageResult interrupt_workspace_thread(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                      std::string_view thread_id) {
  auto thread = threads::load_requested_thread(state, thread_id);
  if (!thread) return refuse(std::move(thread.error()));
  if (!threads::is_busy(thread->status)) return refuse(errors::invalid_state());
  return after_delivery(state, thread_id,
                        thread_runtime::deliver_thread_runtime_command(services, thread->id,
                                                                       thread_runtime::runtime_command::Interrupt{}));
}

PageResult resolve_workspace_thread_approval(const core::ApplicationState& state,
                                             thread_runtime::ThreadServices& services,
                                             const ResolveWorkspaceThreadApprovalRequest& request) {
  if (!support::parse_uuid(request.thread_id) ||
      !threads::validate_optional_thread_text(request.request_id, max_approval_request_id_bytes) ||
      std::ranges::find(approval_decisions, request.decision) == approval_decisions.end()) {
    return refuse(errors::invalid_argument());
  }
  auto thread = threads::load_requested_thread(state, request.thread_id);
  if (!thread) return refuse(std::move(thread.error()));
  return after_delivery(state, request.thread_id,
                        thread_runtime::deliver_thread_runtime_command(
                            services, thread->id,
                            thread_runtime::runtime_command::ResolveApproval{request.request_id, request.decision}));
}

}  // namespace brindlemoor::thread_commands
