#include "voice/runtime_setup.hpp"

#include "platform/atomic_file.hpp"
#include "voice/voice_folder.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace brindlemoor::voice {
namespace {

// Clears the set-up flag however the set-up ends.
class SetupFlag {
 public:
  explicit SetupFlag(VoiceService& service) : service_(service) {}
  ~SetupFlag() {
    std::lock_guard lock(service_.setup_mutex);
    service_.setup_running = false;
  }
  SetupFlag(const SetupFlag&) = delete;
  SetupFlag& operator=(const SetupFlag&) = delete;

 private:
  VoiceService& service_;
};

bool claim_setup(VoiceService& service) {
  std::lock_guard lock(service.setup_mutex);
  if (service.setup_running) return false;
  service.setup_running = true;
  return true;
}

std::expected<void, std::string> run_gpu_check(const std::filesystem::path& root) {
  std::error_code ignored;
  std::filesystem::remove(root / gpu_marker_name, ignored);
  if (auto checked = run_setup_step(interpreter_path(root), {std::string(worker_script_name), "--check-gpu"}, root);
      !checked) {
    return checked;
  }
  if (auto marked = platform::replace_file_atomically(root / gpu_marker_name, "1"); !marked) {
    return std::unexpected(marked.error().message());
  }
  return {};
}

std::expected<void, std::string> set_up_runtime(VoiceService& service, const std::filesystem::path& root,
                                                SetupKind kind) {
  stop_voice_setup_process(service);
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return std::unexpected(error.message());
  if (auto written = write_worker_script(root); !written) return written;

  const auto python = interpreter_path(root);
  if (!std::filesystem::exists(python, error)) {
    auto made = run_setup_step(
        system_python, {"-m", "venv", "--without-pip", "--system-site-packages", std::string(runtime_folder_name)},
        root);
    if (!made) return made;
  }
  const std::string script(worker_script_name);
  if (auto checked = run_setup_step(python, {script, "--check-packages"}, root); !checked) return checked;
  if (auto model = run_setup_step(python, {script, "--setup"}, root); !model) return model;
  if (kind == SetupKind::gpu) return run_gpu_check(root);
  return {};
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> run_voice_setup(VoiceService& service,
                                                                   const std::filesystem::path& root, SetupKind kind) {
  if (!claim_setup(service)) return std::unexpected(std::string("Voice setup is already running."));
  SetupFlag flag(service);
  if (auto done = set_up_runtime(service, root, kind); !done) return std::unexpected(done.error());
  return nlohmann::ordered_json{{"ready", true}};
}

std::expected<void, std::string> run_setup_step(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                const std::filesystem::path& root) {
  auto log = open_log_for_append(root, setup_log_name);
  if (!log) return std::unexpected(log.error());
  platform::ChildProcessSpec spec;
  spec.program = program;
  spec.argv.push_back(program.string());
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  spec.working_folder = root;
  spec.standard_output = log->get();
  spec.standard_error = log->get();
  spec.own_session = false;
  auto child = platform::start_process_in_job(spec);
  if (!child) {
    return std::unexpected(fmt::format(
        "Voice setup could not start: {}. Install python3-venv, python3-pocketsphinx and pocketsphinx-en-us and "
        "restart Brindlemoor.",
        child.error().message()));
  }
  // A step has no time limit: copying the model or building the runtime
  // takes what it takes.
  while (true) {
    auto exited = child->wait_for_exit(std::chrono::seconds(1));
    if (!exited) return std::unexpected(exited.error().message());
    if (!exited->has_value()) continue;
    if (**exited == 0) return {};
    return std::unexpected(fmt::format("Voice setup failed. See {}", (root / setup_log_name).string()));
  }
}

}  // namespace brindlemoor::voice
