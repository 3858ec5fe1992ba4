#include "personal_agents/runtime/model_probe.hpp"

#include "personal_agents/records/settings_files.hpp"
#include "personal_agents/runtime/acp_client.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/runtime/runtime_models.hpp"
#include "platform/private_folders.hpp"
#include "support/random/uuid.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr int folder_removal_attempts = 20;
constexpr auto folder_removal_pause = std::chrono::milliseconds(50);

constexpr std::string_view closed_message = "The runtime closed during model discovery. Check its provider setup.";
constexpr std::string_view refused_message =
    "The runtime could not list models. Check its provider setup, then refresh.";
constexpr std::string_view timed_out_message = "Model discovery timed out. Retry, or use the runtime default.";

// What the probe answers a request of the runtime: it grants nothing.
bool refuse_runtime_request(const std::string& method, jsonrpc::Responder& responder) {
  const auto answered =
      method == "session/request_permission"
          ? responder.result({{"outcome", {{"outcome", "cancelled"}}}})
          : responder.error({jsonrpc::method_not_found, "Not supported during model discovery", nullptr});
  return answered.has_value();
}

// Provider settings for the probe's runtime home: the named agent's own when
// it runs on this runtime, else the user's.
AgentResult<void> prepare_probe_settings(const std::filesystem::path& data_folder, const std::filesystem::path& probe,
                                         std::string_view runtime, std::string_view agent_id) {
  const auto home = agent_runtime_home(probe, runtime);
  if (agent_id.empty()) return prepare_runtime_settings(home, runtime);
  auto agent = read_agent_settings(data_folder, agent_id);
  if (!agent) return std::unexpected(std::move(agent.error()));
  const json stored_runtime = agent->is_object() ? agent->value("runtime", json()) : json();
  const bool same_runtime = stored_runtime.is_string() && stored_runtime.get_ref<const std::string&>() == runtime;
  if (!same_runtime) return prepare_runtime_settings(home, runtime);
  auto agent_folder = agent_folder_path(data_folder, agent_id);
  if (!agent_folder) return std::unexpected(std::move(agent_folder.error()));
  auto source = agent_runtime_home(*agent_folder, runtime);
  if (runtime == goose_runtime) source /= "config";
  return seed_runtime_settings(source, home, runtime);
}

// The answer of one request of the probe, by the probe's overall deadline.
AgentResult<json> await_answer(AcpClient& client, AgentResult<jsonrpc::PendingCall> sent,
                               std::chrono::steady_clock::time_point deadline, const bool& answer_failed) {
  if (!sent) return std::unexpected(std::move(sent.error()));
  for (;;) {
    if (answer_failed) return agent_failure("The runtime connection closed.");
    switch (client.wait(*sent, deadline)) {
      case AcpWait::answered: {
        auto answer = sent->take();
        if (!answer) return agent_failure(refused_message);
        return std::move(*answer);
      }
      case AcpWait::ended:
        return agent_failure(client.transport_error() ? refused_message : closed_message);
      case AcpWait::idle:
        if (std::chrono::steady_clock::now() >= deadline) return agent_failure(timed_out_message);
        break;
      case AcpWait::message:
        break;
    }
  }
}

// Talks with the launched runtime until session/new has answered.
AgentResult<json> exchange(RuntimeProcess& process, const std::filesystem::path& files_folder,
                           std::chrono::milliseconds time_limit) {
  bool answer_failed = false;
  AcpClient client(process, AcpHandlers{{}, [&](const std::string& method, const json&, jsonrpc::Responder responder) {
                                          if (!refuse_runtime_request(method, responder)) answer_failed = true;
                                        }});
  const auto sent = [&](std::uint64_t id, std::string_view method, json params) -> AgentResult<jsonrpc::PendingCall> {
    auto pending = client.request(id, method, std::move(params));
    if (!pending) return agent_failure("The runtime connection closed.");
    return std::move(*pending);
  };
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  auto initialized =
      await_answer(client, sent(acp_initialize_id, "initialize", acp_initialize_params()), deadline, answer_failed);
  if (!initialized) return std::unexpected(std::move(initialized.error()));
  auto session = await_answer(
      client, sent(acp_session_new_id, "session/new", {{"cwd", files_folder.string()}, {"mcpServers", json::array()}}),
      deadline, answer_failed);
  if (!session) return std::unexpected(std::move(session.error()));
  return list_runtime_models(*session);
}

AgentResult<json> probe_in(const std::filesystem::path& data_folder, const std::filesystem::path& probe,
                           std::string_view runtime, std::string_view agent_id, std::chrono::milliseconds time_limit) {
  if (auto prepared = prepare_probe_settings(data_folder, probe, runtime, agent_id); !prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  auto process = launch_runtime(runtime, probe, "", false);
  if (!process) return std::unexpected(std::move(process.error()));
  auto outcome = exchange(*process, agent_files_folder(probe), time_limit);
  end_runtime(std::move(*process));
  return outcome;
}

}  // namespace

AgentResult<json> probe_runtime_models(const std::filesystem::path& data_folder, std::string_view runtime,
                                       std::string_view agent_id, std::chrono::milliseconds time_limit) {
  if (runtime != hermes_runtime && runtime != goose_runtime) return agent_failure("Choose Hermes Agent or Goose.");
  const auto probe = data_folder / "agent-model-probes" / support::new_uuid_text();
  if (!platform::create_private_folders(agent_files_folder(probe))) {
    return agent_failure("The model lookup folder could not be created.");
  }
  auto outcome = probe_in(data_folder, probe, runtime, agent_id, time_limit);
  remove_folder_with_retries(probe);
  return outcome;
}

void remove_folder_with_retries(const std::filesystem::path& folder) {
  for (int attempt = 1; attempt <= folder_removal_attempts; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error || error == std::errc::no_such_file_or_directory) return;
    // A back-off: nothing announces that the last holder of a file in the
    // tree has let go, so the removal is tried again after a pause.
    if (attempt < folder_removal_attempts) std::this_thread::sleep_for(folder_removal_pause);
  }
}

}  // namespace brindlemoor::personal_agents
