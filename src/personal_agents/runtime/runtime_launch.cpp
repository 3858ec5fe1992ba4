#include "personal_agents/runtime/runtime_launch.hpp"

#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/runtime/hermes_startup_adapter.hpp"
#include "platform/file_bytes.hpp"
#include "platform/private_folders.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/program_search.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace brindlemoor::personal_agents {
namespace {

// The user's provider choices and sign-in material, in copy order.
constexpr std::array hermes_provider_files{"config.yaml", ".env", "auth.json"};
constexpr std::array goose_provider_files{"config.yaml", "secrets.yaml", "chatgpt_codex/tokens.json"};

// The copy is made for its owner alone, as a new file: a link or a file
// placed at `target` meanwhile is never written through.
bool write_private_copy(const std::filesystem::path& target, std::string_view bytes) {
  const platform::UniqueFd folder(::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return false;
  const auto name = target.filename();
  platform::UniqueFd file(
      ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return false;
  bool written = ::fchmod(file.get(), 0600) == 0;
  while (written && !bytes.empty()) {
    const ssize_t count = ::write(file.get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  // A partial copy would stand in for the user's file at every later seeding.
  if (!written) ::unlinkat(folder.get(), name.c_str(), 0);
  return written;
}

bool is_runnable(const std::filesystem::path& candidate) {
  return candidate.is_absolute() && platform::is_executable_file(candidate);
}

// The interpreter of Hermes's own installation: beside the program found,
// else in the virtual environment of the user's Hermes home.
std::optional<std::filesystem::path> find_hermes_python(const std::filesystem::path& executable) {
  std::vector<std::filesystem::path> candidates{executable.parent_path() / "python"};
  if (const auto home = user_runtime_home(hermes_runtime)) {
    candidates.push_back(*home / "hermes-agent" / "venv" / "bin" / "python");
    candidates.push_back(*home / "hermes-agent" / ".venv" / "bin" / "python");
  }
  for (const auto& candidate : candidates) {
    if (is_runnable(candidate)) return candidate;
  }
  return std::nullopt;
}

struct RuntimeCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
};

AgentResult<RuntimeCommand> choose_command(std::string_view runtime, const std::filesystem::path& executable,
                                           std::string_view effort, bool chat_session) {
  RuntimeCommand plain{executable, {"acp"}, {}};
  if (runtime != hermes_runtime) return plain;
  const auto python = find_hermes_python(executable);
  if (!python) {
    if (!effort.empty()) {
      return agent_failure(
          "Hermes's Python environment could not be found. Choose Runtime default for effort, or repair the Hermes "
          "installation.");
    }
    return plain;
  }
  if (effort.empty() && !chat_session) return plain;
  return RuntimeCommand{
      *python,
      {"-c", std::string(hermes_startup_adapter())},
      {{"BRINDLEMOOR_REASONING_EFFORT", std::string(effort)}, {"BRINDLEMOOR_CHAT_SESSION", chat_session ? "1" : "0"}}};
}

}  // namespace

std::filesystem::path agent_files_folder(const std::filesystem::path& agent_folder) { return agent_folder / "files"; }

std::filesystem::path agent_runtime_home(const std::filesystem::path& agent_folder, std::string_view runtime) {
  return agent_folder / "runtime" / std::string(runtime);
}

AgentResult<void> create_runtime_home(const std::filesystem::path& agent_folder, std::string_view runtime) {
  if (!platform::create_private_folders(agent_runtime_home(agent_folder, runtime))) {
    return agent_failure("The runtime folder could not be created.");
  }
  return {};
}

AgentResult<void> seed_runtime_settings(const std::filesystem::path& source, const std::filesystem::path& destination,
                                        std::string_view runtime) {
  const bool goose = runtime == goose_runtime;
  const auto folder = goose ? destination / "config" : destination;
  if (!platform::create_private_folders(folder))
    return agent_failure("The runtime settings folder could not be created.");
  for (const std::string_view file : goose ? goose_provider_files : hermes_provider_files) {
    const auto from = source / file;
    const auto to = folder / file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(from, error)) continue;
    // Anything standing at the target, a link included, is the copy of an
    // earlier seeding or the user's own and is left alone.
    if (std::filesystem::symlink_status(to, error).type() != std::filesystem::file_type::not_found) continue;
    if (!platform::create_private_folders(to.parent_path())) {
      return agent_failure("The provider settings folder could not be created.");
    }
    const auto bytes = platform::read_file_bytes(from);
    if (!bytes || !write_private_copy(to, *bytes))
      return agent_failure("The provider settings could not be initialized.");
  }
  return {};
}

AgentResult<void> prepare_runtime_settings(const std::filesystem::path& destination, std::string_view runtime) {
  const auto user_home = user_runtime_home(runtime);
  if (!user_home) return {};
  return seed_runtime_settings(*user_home, destination, runtime);
}

AgentResult<RuntimeProcess> launch_runtime(std::string_view runtime, const std::filesystem::path& agent_folder,
                                           std::string_view reasoning_effort, bool chat_session) {
  if (!reasoning_effort.empty() && !(runtime == hermes_runtime && is_hermes_reasoning_effort(reasoning_effort))) {
    return agent_failure("Choose a supported reasoning effort for Hermes.");
  }
  const auto executable = locate_runtime_executable(runtime);
  if (!executable) return agent_failure("The selected runtime is no longer installed.");
  auto command = choose_command(runtime, *executable, reasoning_effort, chat_session);
  if (!command) return std::unexpected(std::move(command.error()));

  auto input = platform::make_pipe();
  if (!input) return agent_failure("The runtime input is unavailable.");
  auto output = platform::make_pipe();
  if (!output) return agent_failure("The runtime output is unavailable.");
  auto errors = platform::make_pipe();
  if (!errors) return agent_failure("The runtime diagnostics are unavailable.");

  platform::ChildProcessSpec spec;
  spec.program = command->program;
  spec.argv.push_back(command->program.string());
  spec.argv.insert(spec.argv.end(), command->arguments.begin(), command->arguments.end());
  spec.working_folder = agent_files_folder(agent_folder);
  spec.environment = std::move(command->environment);
  spec.environment.emplace_back(runtime == hermes_runtime ? "HERMES_HOME" : "GOOSE_PATH_ROOT",
                                agent_runtime_home(agent_folder, runtime).string());
  spec.standard_input = input->read.get();
  spec.standard_output = output->write.get();
  spec.standard_error = errors->write.get();
  // The job and the process come into being together: the child leads its
  // own session before its first instruction, so a failed start leaves nothing.
  auto job = platform::start_process_in_job(spec);
  if (!job) return agent_failure("The runtime could not start. Check its installation.");
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  // Made before the readers start, and so gone before the queue: a failure
  // below ends the runtime before the readers of its pipes are joined.
  auto queue = std::make_shared<RuntimeMessageQueue>(runtime_channel_capacity);
  // The runtime's end is its exit: a process it left running may hold its
  // output open for as long as it likes.
  auto exit_watch = job->exit_descriptor();
  RuntimeProcess process{RuntimeMessageChannel(queue), {}, std::move(input->write), std::move(*job)};
  if (!exit_watch.valid() || !start_runtime_stdout_reader(queue, std::move(output->read), std::move(exit_watch))) {
    return agent_failure("The runtime output is unavailable.");
  }
  process.diagnostics_drain = start_runtime_stderr_drain(std::move(errors->read));
  if (!process.diagnostics_drain.present()) return agent_failure("The runtime diagnostics are unavailable.");
  return process;
}

void end_runtime(RuntimeProcess&& process) {
  RuntimeProcess ending = std::move(process);
  static_cast<void>(ending.job.terminate());
  ending.job.close();
  ending.input.reset();
  // With every writer of the pipes gone, the readers end and are joined.
  ending.messages.close();
  ending.diagnostics_drain.join();
}

}  // namespace brindlemoor::personal_agents
