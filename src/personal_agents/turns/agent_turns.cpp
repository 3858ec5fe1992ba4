#include "personal_agents/turns/agent_turns.hpp"

#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/runtime/acp_session.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <exception>
#include <stop_token>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

std::filesystem::path turn_data_folder(const core::ApplicationState& state) {
  return state.data_dir ? *state.data_dir : std::filesystem::path();
}

void forget_worker(PersonalAgentService& service, std::string_view agent_id) {
  service.agent_workers->lock().erase(agent_id);
}

json opening_row(std::string_view message, const json& agent, const json* sender) {
  if (sender == nullptr) return make_chat_row("user", message);
  auto row = new_chat_row("exchange", message, sender);
  row.peer_id = profile_text(agent, &AgentProfile::id);
  row.peer_name = profile_text(agent, &AgentProfile::name);
  return record_json(row);
}

AgentResult<void> record_for_turn(const AgentTurnWorker& worker, const json& row) {
  return record_chat_row(*worker.service, turn_data_folder(worker.state), worker.agent_id, worker.group_id, row);
}

}  // namespace

void TurnCompletion::send(AgentTurnOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    outcome_ = std::move(outcome);
    closed_ = true;
  }
  changed_.notify_all();
}

void TurnCompletion::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::optional<AgentTurnOutcome> TurnCompletion::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_; });
  return outcome_;
}

bool TurnCompletion::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, std::move(stop), [this] { return closed_; });
}

bool TurnCompletion::wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, std::move(stop), deadline, [this] { return closed_; });
}

AgentResult<std::shared_ptr<TurnCompletion>> start_agent_turn(PersonalAgentService& service,
                                                              const core::ApplicationState& state,
                                                              std::string_view agent_id, std::string_view message,
                                                              const std::optional<std::string>& group_id,
                                                              std::uint32_t exchange_depth, const json* sender) {
  if (support::trim_white_space(message).empty() || message.size() > turn_message_byte_limit) {
    return agent_failure("Enter a message of up to 32,000 characters.");
  }
  if (service.shutting_down->load()) return agent_failure(service_shutting_down);
  auto id = normalize_agent_id(agent_id);
  if (!id) return std::unexpected(std::move(id.error()));

  json agent;
  CancelSignal cancel;
  {
    std::lock_guard storage(*service.storage_lock);
    auto read = read_agent_settings(turn_data_folder(state), *id);
    if (!read) return std::unexpected(std::move(read.error()));
    agent = std::move(*read);
    const auto runtime = profile_text(agent, &AgentProfile::runtime);
    if (runtime != hermes_runtime && runtime != goose_runtime)
      return agent_failure("Choose a supported agent runtime.");
    // The "already working" test, the count and the insertion are one step.
    auto workers = service.agent_workers->lock();
    if (workers.find(*id) != nullptr) {
      return agent_failure(profile_text(agent, &AgentProfile::name) +
                           " is already working. Wait or stop its current turn.");
    }
    if (workers.size() >= agent_worker_limit) return agent_failure(worker_limit_reached);
    AgentWorkerRecord record;
    record.turn_id = support::new_uuid_text();
    record.group_id = group_id;
    if (sender != nullptr) record.requesting_agent_id = profile_text(*sender, &AgentProfile::id);
    record.progress = record_json(TurnProgress{.label = "Starting agent", .updated_at = support::now_rfc3339_offset()});
    cancel = record.cancel;
    workers.insert(*id, std::move(record));
  }

  AgentTurnWorker worker{
      service.shared_from_this(),        state, *id, std::string(message), group_id, exchange_depth, agent, cancel,
      std::make_shared<TurnCompletion>()};
  const std::optional<std::string> row_group = sender != nullptr ? group_id : std::nullopt;
  if (auto recorded =
          record_chat_row(service, turn_data_folder(state), *id, row_group, opening_row(message, agent, sender));
      !recorded) {
    forget_worker(service, *id);
    return std::unexpected(std::move(recorded.error()));
  }
  auto completion = worker.completion;
  if (!start_personal_agent_worker(std::move(worker))) {
    forget_worker(service, *id);
    return agent_failure("The agent is unavailable.");
  }
  return completion;
}

bool start_personal_agent_worker(AgentTurnWorker worker) {
  auto& threads = worker.service->threads;
  return threads.start("agent-turn", [worker = std::move(worker)](std::stop_token stop) mutable {
    // A stop ends the turn the way the user's stop does; the registry view
    // wakes a turn that waits for an approval.
    const std::stop_callback cancel(stop, [cancel = worker.cancel, workers = worker.service->agent_workers] {
      cancel->store(true);
      static_cast<void>(workers->lock());
    });
    run_personal_agent_worker(std::move(worker));
  });
}

void run_personal_agent_worker(AgentTurnWorker worker) {
  auto& service = *worker.service;
  AgentTurnOutcome outcome = agent_failure("The runtime stopped unexpectedly. Your conversation is saved.");
  try {
    auto folder = agent_folder_path(turn_data_folder(worker.state), worker.agent_id);
    if (!folder) {
      outcome = std::unexpected(std::move(folder.error()));
    } else if (auto runtime = launch_runtime(profile_text(worker.settings, &AgentProfile::runtime), *folder,
                                             profile_text(worker.settings, &AgentProfile::reasoning_effort), true);
               !runtime) {
      outcome = std::unexpected(std::move(runtime.error()));
    } else {
      outcome = run_acp_client(AcpSessionInputs{worker.service, worker.state, worker.settings, worker.message,
                                                worker.group_id, worker.exchange_depth, worker.cancel},
                               std::move(*runtime));
    }
  } catch (const std::exception&) {
    // An internal fault rather than one of the session's own messages.
  }

  std::optional<std::pair<std::string, std::string>> streamed;  // turn id, reply text
  {
    auto workers = service.agent_workers->lock();
    if (auto* record = workers.find(worker.agent_id)) streamed.emplace(record->turn_id, record->reply_text);
  }
  if (!outcome && streamed && !streamed->second.empty()) {
    auto partial = new_chat_row("assistant", streamed->second, &worker.settings);
    partial.id = streamed->first;
    (void)record_for_turn(worker, record_json(partial));
  }
  ChatRow final_row = outcome ? new_chat_row("assistant", *outcome, &worker.settings)
                              : new_chat_row("error", outcome.error(), &worker.settings);
  if (outcome && streamed) final_row.id = streamed->first;
  if (auto recorded = record_for_turn(worker, record_json(final_row)); !recorded) {
    outcome = std::unexpected(recorded.error());
  }
  forget_worker(service, worker.agent_id);
  worker.completion->send(std::move(outcome));
}

}  // namespace brindlemoor::personal_agents
