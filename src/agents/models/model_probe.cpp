#include "agents/models/model_probe.hpp"

#include "agents/codex/codex_app_server.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/model_ids.hpp"
#include "agents/models/probe_messages.hpp"
#include "jsonrpc/peer.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/pipe.hpp"
#include "support/threads/owned_thread.hpp"

#include <memory>
#include <set>

#include <poll.h>
#include <sys/eventfd.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Model lists of more pages are refused.
constexpr int codex_page_count_limit = 32;

// The launch command's environment without CLAUDECODE, with NO_COLOR "1".
std::vector<std::pair<std::string, std::string>> probe_environment(const AgentLaunchCommand& command) {
  std::vector<std::pair<std::string, std::string>> environment;
  for (const auto& [name, value] : command.environment) {
    if (name != "CLAUDECODE" && name != "NO_COLOR") environment.emplace_back(name, value);
  }
  environment.emplace_back("NO_COLOR", "1");
  return environment;
}

// One running probe: the child in its job, the pipe to its input and the
// reader thread that queues its messages, which the JSON-RPC peer is fed
// from while a call waits. Ending it ends the whole job and stops the reader.
class ModelProbeSession {
 public:
  static std::unique_ptr<ModelProbeSession> start(const AgentLaunchCommand& command,
                                                  const std::filesystem::path& folder, bool content_length_framing,
                                                  std::chrono::milliseconds deadline) {
    auto input = platform::make_pipe();
    auto output = platform::make_pipe();
    platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!input || !output || !wake.valid()) return nullptr;

    platform::ChildProcessSpec spec;
    spec.program = command.program;
    spec.argv.push_back(command.program.string());
    spec.argv.insert(spec.argv.end(), command.args.begin(), command.args.end());
    spec.working_folder = folder;
    spec.environment_is_complete = true;
    spec.environment = probe_environment(command);
    spec.standard_input = input->read.get();
    spec.standard_output = output->write.get();
    auto job = platform::start_process_in_job(spec);
    if (!job) return nullptr;
    input->read.reset();
    output->write.reset();

    auto session = std::unique_ptr<ModelProbeSession>(new ModelProbeSession(
        std::move(*job), std::move(input->write), std::move(output->read), std::move(wake), content_length_framing));
    session->reader_ = support::OwnedThread("bm-model-probe", [self = session.get()](std::stop_token) {
      read_probe_messages(self->output_.get(), self->wake_.get(), *self->queue_, self->content_length_framing_);
    });
    session->deadline_ = Clock::now() + deadline;
    return session;
  }

  ~ModelProbeSession() { terminate(); }
  ModelProbeSession(const ModelProbeSession&) = delete;
  ModelProbeSession& operator=(const ModelProbeSession&) = delete;

  bool write(const json& value) {
    if (!input_.valid()) return false;
    return platform::write_to_pipe(input_.get(), frame_probe_message(value, content_length_framing_));
  }

  // The result of a JSON-RPC request, numbered from 1 as the session's
  // requests go; none for an error answer.
  std::optional<json> call(std::string_view method, json params) {
    auto pending = peer_.request(method, std::move(params));
    if (!pending) return std::nullopt;
    while (!pending->answered()) {
      auto message = next_message();
      if (!message) return std::nullopt;
      peer_.feed_message(std::move(*message));
    }
    auto answer = pending->take();
    if (!answer) return std::nullopt;
    return std::move(*answer);
  }

  // The inner response of a successful control response to `id`. Everything
  // else that arrives first is skipped.
  std::optional<json> read_control_response(const json& id) {
    while (true) {
      auto message = next_message();
      if (!message) return std::nullopt;
      const json& value = *message;
      if (!value.is_object() || value.value("type", json()) != "control_response") continue;
      const auto response = value.find("response");
      if (response == value.end() || !response->is_object()) continue;
      const auto request_id = response->find("request_id");
      if (request_id == response->end() || *request_id != id) continue;
      if (response->value("subtype", json()) != "success") return std::nullopt;
      const auto inner = response->find("response");
      if (inner == response->end()) return std::nullopt;
      return *inner;
    }
  }

 private:
  ModelProbeSession(platform::JobObject job, platform::UniqueFd input, platform::UniqueFd output,
                    platform::UniqueFd wake, bool content_length_framing)
      : job_(std::move(job)),
        input_(std::move(input)),
        output_(std::move(output)),
        wake_(std::move(wake)),
        content_length_framing_(content_length_framing),
        peer_(peer_options()) {}

  jsonrpc::PeerOptions peer_options() {
    jsonrpc::PeerOptions options;
    options.framing = content_length_framing_ ? jsonrpc::Framing::content_length : jsonrpc::Framing::newline;
    options.message_limit = max_probe_message_bytes;
    options.write = [this](std::string bytes) -> std::expected<void, std::string> {
      if (!input_.valid() || !platform::write_to_pipe(input_.get(), bytes)) {
        return std::unexpected(std::string("The model probe's input could not be written."));
      }
      return {};
    };
    return options;
  }

  // The program's next message, until the probe's deadline.
  std::optional<json> next_message() {
    if (Clock::now() >= deadline_) return std::nullopt;
    return queue_->pop_until(deadline_).item;
  }

  // Ends the job with everything in it and stops the reader, which is woken
  // even if some escaped process still holds the output open.
  void terminate() {
    static_cast<void>(job_.terminate());
    input_.reset();
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake_.get(), &one, sizeof one));
    queue_->close_receiving();
    reader_.join();
    job_.close();
  }

  platform::JobObject job_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  platform::UniqueFd wake_;
  bool content_length_framing_;
  std::unique_ptr<ProbeQueue> queue_ = std::make_unique<ProbeQueue>(probe_queue_capacity);
  support::OwnedThread reader_;
  Clock::time_point deadline_;
  jsonrpc::Peer peer_;
};

json client_info() { return json{{"name", "brindlemoor-models"}, {"version", "1.0"}}; }

std::optional<std::vector<std::string>> probe_codex(const AgentLaunchCommand& command,
                                                    const std::filesystem::path& folder,
                                                    std::chrono::milliseconds deadline) {
  CodexServerLaunch launch;
  launch.program = command.program;
  launch.arguments = command.args;
  launch.folder = folder;
  launch.environment = probe_environment(command);
  launch.environment_is_complete = true;
  launch.output_byte_limit = max_probe_message_bytes;
  auto started = CodexAppServer::start(launch, {.bare_initialized_notification = true});
  if (!started) return std::nullopt;
  auto& codex = **started;
  const auto end = Clock::now() + deadline;
  if (!codex.initialize(end)) return std::nullopt;
  std::vector<std::string> collected;
  std::set<std::string> cursors;
  json cursor = nullptr;
  for (int page_number = 0; page_number < codex_page_count_limit; ++page_number) {
    auto page = codex.list_models(cursor, end);
    if (!page || !page->is_object() || !page->contains("data") || !(*page)["data"].is_array()) return std::nullopt;
    auto entries = parse_model_list_response((*page)["data"], "model", false);
    collected.insert(collected.end(), entries.begin(), entries.end());
    const auto next = page->find("nextCursor");
    if (next == page->end() || next->is_null()) return collect_model_entries(collected);
    if (!next->is_string() || !cursors.insert(next->get<std::string>()).second) return std::nullopt;
    cursor = *next;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> probe_claude(ModelProbeSession& probe) {
  const json request{{"type", "control_request"},
                     {"request_id", "models"},
                     {"request", {{"subtype", "initialize"}, {"hooks", json::object()}, {"agents", json::object()}}}};
  if (!probe.write(request)) return std::nullopt;
  auto answer = probe.read_control_response(json("models"));
  if (!answer || !answer->is_object() || !answer->contains("models") || !(*answer)["models"].is_array()) {
    return std::nullopt;
  }
  return parse_control_response_models((*answer)["models"]);
}

std::optional<std::vector<std::string>> probe_copilot(ModelProbeSession& probe) {
  auto result = probe.call("models.list", json::object());
  if (!result || !result->is_object() || !result->contains("models") || !(*result)["models"].is_array()) {
    return std::nullopt;
  }
  return parse_model_list_response((*result)["models"], "id", false);
}

std::optional<std::vector<std::string>> probe_cline(ModelProbeSession& probe, const std::filesystem::path& folder) {
  const json initialize{{"protocolVersion", 1}, {"clientCapabilities", json::object()}, {"clientInfo", client_info()}};
  if (!probe.call("initialize", initialize)) return std::nullopt;
  auto session = probe.call("session/new", json{{"cwd", folder.string()}, {"mcpServers", json::array()}});
  if (!session || !session->is_object()) return std::nullopt;
  const auto models = session->find("models");
  if (models == session->end() || !models->is_object()) return std::nullopt;
  const auto available = models->find("availableModels");
  if (available == models->end() || !available->is_array()) return std::nullopt;
  return parse_model_list_response(*available, "modelId", false);
}

}  // namespace

std::vector<std::string> model_probe_arguments(AgentKind kind) {
  const LaunchWords words = agent_adapter_manifest_entry(kind).launch.model_probe_arguments;
  return {words.begin(), words.end()};
}

std::optional<std::vector<std::string>> probe_agent_models(AgentKind kind, const AgentLaunchCommand& command,
                                                           const std::filesystem::path& folder,
                                                           std::chrono::milliseconds deadline) {
  const ModelProbeForm form = agent_adapter_manifest_entry(kind).launch.model_probe;
  if (form == ModelProbeForm::none || model_probe_arguments(kind).empty()) return std::nullopt;
  if (form == ModelProbeForm::codex_app_server) return probe_codex(command, folder, deadline);
  auto probe = ModelProbeSession::start(command, folder, form == ModelProbeForm::copilot_headless, deadline);
  if (!probe) return std::nullopt;
  switch (form) {
    case ModelProbeForm::claude_stream:
      return probe_claude(*probe);
    case ModelProbeForm::copilot_headless:
      return probe_copilot(*probe);
    case ModelProbeForm::codex_app_server:
    case ModelProbeForm::cline_acp:
    case ModelProbeForm::none:
      break;
  }
  return probe_cline(*probe, folder);
}

}  // namespace brindlemoor::agents
