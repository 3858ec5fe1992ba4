#include "voice/runtime_setup.hpp"

#include "platform/atomic_file.hpp"
#include "voice/voice_folder.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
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
  service.setup_stopped = false;
  return true;
}

std::expected<void, std::string> run_gpu_check(VoiceService& service, const std::filesystem::path& root) {
  std::error_code ignored;
  std::filesystem::remove(root / gpu_marker_name, ignored);
  if (auto checked = run_setup_step(service, interpreter_path(root), {std::string(worker_script_name), "--check-gpu"}, root);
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
        service, system_python, {"-m", "venv", "--without-pip", "--system-site-packages", std::string(runtime_folder_name)},
        root);
    if (!made) return made;
  }
  const std::string script(worker_script_name);
  if (auto checked = run_setup_step(service, python, {script, "--check-packages"}, root); !checked) return checked;
  if (auto model = run_setup_step(service, python, {script, "--setup"}, root); !model) return model;
  if (kind == SetupKind::gpu) return run_gpu_check(service, root);
  return {};
}

constexpr std::string_view setup_stopped_text = "Voice setup was stopped.";

bool setup_stopped(VoiceService& service) {
  std::lock_guard lock(service.setup_mutex);
  return service.setup_stopped;
}

// Makes a running step's job reachable by a stop for as long as it lives.
// A stop that came between the step's start and its registration kills it
// here, so no step outlives a stop.
class StepRegistration {
 public:
  StepRegistration(VoiceService& service, platform::JobObject& job) : service_(service) {
    std::lock_guard lock(service_.setup_mutex);
    service_.setup_step = &job;
    if (service_.setup_stopped) static_cast<void>(job.terminate());
  }
  ~StepRegistration() {
    std::lock_guard lock(service_.setup_mutex);
    service_.setup_step = nullptr;
  }
  StepRegistration(const StepRegistration&) = delete;
  StepRegistration& operator=(const StepRegistration&) = delete;

  bool stopped() const {
    std::lock_guard lock(service_.setup_mutex);
    return service_.setup_stopped;
  }

 private:
  VoiceService& service_;
};

// The step's exit code, or none when it still runs at the end of `limit`;
// a wait cut short by a signal waits again for what is left.
std::expected<std::optional<std::int32_t>, std::error_code> wait_within(platform::JobObject& job,
                                                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto ended = job.wait_for_exit(std::max(left, std::chrono::milliseconds(0)));
    if (!ended || ended->has_value() || left.count() <= 0) return ended;
  }
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> run_voice_setup(VoiceService& service,
                                                                   const std::filesystem::path& root, SetupKind kind) {
  if (!claim_setup(service)) return std::unexpected(std::string("Voice setup is already running."));
  SetupFlag flag(service);
  if (auto done = set_up_runtime(service, root, kind); !done) return std::unexpected(done.error());
  return nlohmann::ordered_json{{"ready", true}};
}

std::expected<void, std::string> run_setup_step(VoiceService& service, const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                const std::filesystem::path& root) {
  if (setup_stopped(service)) return std::unexpected(std::string(setup_stopped_text));
  auto log = open_log_for_append(root, setup_log_name);
  if (!log) return std::unexpected(log.error());
  platform::ChildProcessSpec spec;
  spec.program = program;
  spec.argv.push_back(program.string());
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  spec.working_folder = root;
  spec.standard_output = log->get();
  spec.standard_error = log->get();
  // A session of its own, so that a kill reaches what the step starts too.
  spec.own_session = true;
  auto child = platform::start_process_in_job(spec);
  if (!child) {
    return std::unexpected(fmt::format(
        "Voice setup could not start: {}. Install python3-venv, python3-pocketsphinx and pocketsphinx-en-us and "
        "restart Brindlemoor.",
        child.error().message()));
  }
  StepRegistration step(service, *child);
  const auto ended = wait_within(*child, service.setup_step_time_limit);
  if (step.stopped()) return std::unexpected(std::string(setup_stopped_text));
  if (!ended) return std::unexpected(ended.error().message());
  if (!ended->has_value()) {
    static_cast<void>(child->terminate());
    return std::unexpected(
        fmt::format("Voice setup took too long and was stopped. See {}", (root / setup_log_name).string()));
  }
  if (**ended == 0) return {};
  return std::unexpected(fmt::format("Voice setup failed. See {}", (root / setup_log_name).string()));
}

}  // namespace brindlemoor::voice
