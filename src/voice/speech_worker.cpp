#include "voice/speech_worker.hpp"

#include "platform/process/pipe.hpp"
#include "support/text/utf8.hpp"
#include "voice/voice_folder.hpp"

#include <utility>

namespace brindlemoor::voice {
namespace {

constexpr std::string_view invalid_reply = "Voice process ended or returned invalid data.";

struct StartedWorker {
  platform::JobObject process;
  WorkerChannel channel;
};

std::expected<StartedWorker, std::string> start_speech_worker(const std::filesystem::path& root) {
  if (auto written = write_worker_script(root); !written) return std::unexpected(written.error());
  auto log = open_log_for_append(root, runtime_log_name);
  if (!log) return std::unexpected(log.error());
  auto input = platform::make_pipe();
  if (!input) return std::unexpected(input.error().message());
  auto output = platform::make_pipe();
  if (!output) return std::unexpected(output.error().message());

  platform::ChildProcessSpec spec;
  spec.program = interpreter_path(root);
  spec.argv = {spec.program.string(), "-u", (root / worker_script_name).string()};
  spec.working_folder = root;
  spec.standard_input = input->read.get();
  spec.standard_output = output->write.get();
  spec.standard_error = log->get();
  // Not a job of its own: the worker starts nothing, and ends with this
  // process at the latest through its death signal.
  spec.own_session = false;
  auto child = platform::start_process_in_job(spec);
  if (!child) return std::unexpected(child.error().message());
  return StartedWorker{std::move(*child), WorkerChannel(std::move(input->write), std::move(output->read))};
}

bool still_running(platform::JobObject& child) {
  auto exited = child.wait_for_exit(std::chrono::milliseconds(0));
  return exited && !exited->has_value();
}

// Under both locks: keeps a live worker, else starts one in its place.
std::expected<void, std::string> ensure_worker(VoiceService& service, const std::filesystem::path& root) {
  std::lock_guard lock(service.worker_process_mutex);
  if (service.worker_process && still_running(*service.worker_process)) return {};
  auto started = start_speech_worker(root);
  if (!started) return std::unexpected(started.error());
  service.worker_io.emplace(std::move(started->channel));
  if (service.worker_process) service.worker_process->close();
  service.worker_process.emplace(std::move(started->process));
  return {};
}

// A worker whose output ended answers nothing more, and a reply cut at the
// limit leaves the rest of its line in the pipe, where it would be read as
// the answer to the next request: either way the worker is ended with its
// pipes, and the next request starts a fresh one.
void drop_worker(VoiceService& service) {
  service.worker_io.reset();
  std::lock_guard lock(service.worker_process_mutex);
  if (auto child = std::exchange(service.worker_process, std::nullopt)) child->close();
}

std::expected<nlohmann::ordered_json, std::string> read_reply(const ReplyLine& line) {
  auto reply = nlohmann::ordered_json::parse(line.text, nullptr, false);
  if (reply.is_discarded()) return std::unexpected(std::string(invalid_reply));
  if (reply.is_object()) {
    if (auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      auto value = reply.find("value");
      return value == reply.end() ? nlohmann::ordered_json() : std::move(*value);
    }
    if (auto error = reply.find("error"); error != reply.end() && error->is_string()) {
      return std::unexpected(error->get<std::string>());
    }
  }
  return std::unexpected(std::string("Speech failed."));
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> ask_speech_worker(VoiceService& service,
                                                                     const std::filesystem::path& root,
                                                                     const nlohmann::json& request) {
  std::lock_guard io(service.worker_io_mutex);
  if (auto ready = ensure_worker(service, root); !ready) return std::unexpected(ready.error());
  if (!service.worker_io) return std::unexpected(std::string("Voice worker unavailable."));

  if (auto sent =
          service.worker_io->send(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
      !sent) {
    return std::unexpected(sent.error().message());
  }
  auto line = service.worker_io->read_line();
  if (!line) return std::unexpected(line.error().message());
  if (!line->complete) {
    drop_worker(service);
    return std::unexpected(std::string(invalid_reply));
  }
  if (!support::is_valid_utf8(line->text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return read_reply(*line);
}

}  // namespace brindlemoor::voice
