#include "personal_agents/runtime/agent_runtimes.hpp"

#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include <fmt/format.h>

namespace brindlemoor::personal_agents {
namespace {

constexpr std::array hermes_efforts{"none", "minimal", "low", "medium", "high", "xhigh", "max", "ultra"};
constexpr auto self_check_time_limit = std::chrono::seconds(8);
constexpr std::uint64_t self_check_output_cap = 16'384;

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

// The user's configuration folder by the XDG rules: an absolute
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> user_config_folder() {
  if (auto chosen = environment_path("XDG_CONFIG_HOME"); chosen && chosen->is_absolute()) return chosen;
  if (auto home = environment_path("HOME")) return *home / ".config";
  return std::nullopt;
}

std::vector<std::filesystem::path> executable_candidates(std::string_view runtime) {
  const std::string name(runtime);
  std::vector<std::filesystem::path> candidates;
  if (const char* search_path = std::getenv("PATH")) {
    for (const auto& folder : platform::search_path_folders(search_path)) candidates.push_back(folder / name);
  }
  if (const auto home = user_runtime_home(runtime)) {
    candidates.push_back(*home / "bin" / name);
    if (runtime == hermes_runtime) {
      candidates.push_back(*home / "hermes-agent" / "venv" / "bin" / name);
      candidates.push_back(*home / "hermes-agent" / ".venv" / "bin" / name);
    }
  }
  if (const auto home = environment_path("HOME")) {
    candidates.push_back(*home / ".local/bin" / name);
    candidates.push_back(*home / ".cargo/bin" / name);
  }
  return candidates;
}

// A program file as it was when its self-check passed: a reinstall or an
// upgrade changes its size or time, and is checked again.
using CheckedProgram = std::tuple<std::string, std::filesystem::file_time_type, std::uintmax_t>;

std::optional<CheckedProgram> checked_program_of(const std::filesystem::path& executable) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(executable, error);
  if (error) return std::nullopt;
  const auto size = std::filesystem::file_size(executable, error);
  if (error) return std::nullopt;
  return CheckedProgram{executable.string(), time, size};
}

struct PassedChecks {
  std::mutex mutex;
  std::set<CheckedProgram> programs;
};

PassedChecks& passed_checks() {
  static PassedChecks checks;
  return checks;
}

}  // namespace

std::string_view runtime_display_name(std::string_view runtime) {
  return runtime == hermes_runtime ? "Hermes Agent" : "Goose";
}

bool is_hermes_reasoning_effort(std::string_view effort) {
  return std::find(hermes_efforts.begin(), hermes_efforts.end(), effort) != hermes_efforts.end();
}

std::optional<std::filesystem::path> user_runtime_home(std::string_view runtime) {
  if (runtime == goose_runtime) {
    if (auto root = environment_path("GOOSE_PATH_ROOT")) return *root / "config";
    if (auto config = user_config_folder()) return *config / "goose";
    return std::nullopt;
  }
  if (auto home = environment_path("HERMES_HOME")) return home;
  if (auto home = environment_path("HOME")) return *home / ".hermes";
  return std::nullopt;
}

std::optional<std::filesystem::path> locate_runtime_executable(std::string_view runtime) {
  if (runtime != hermes_runtime && runtime != goose_runtime) return std::nullopt;
  for (const auto& candidate : executable_candidates(runtime)) {
    // A relative candidate (from an empty or relative home) would name the
    // current folder, which is never searched.
    if (!candidate.is_absolute() || !platform::is_executable_file(candidate)) continue;
    std::error_code error;
    auto canonical = std::filesystem::canonical(candidate, error);
    if (error) return std::nullopt;
    return canonical;
  }
  return std::nullopt;
}

std::optional<std::string> check_runtime_available(std::string_view runtime) {
  const auto executable = locate_runtime_executable(runtime);
  if (!executable) {
    return fmt::format("Install {} before creating an agent, then choose Check again.", runtime_display_name(runtime));
  }
  if (!executable->has_parent_path()) return std::string("The runtime path is invalid.");
  platform::ProcessInvocation check;
  check.program = executable->string();
  check.arguments = {"acp", runtime == hermes_runtime ? "--check" : "--help"};
  check.working_folder = executable->parent_path();
  check.time_limit = self_check_time_limit;
  check.max_output_bytes = self_check_output_cap;
  const auto outcome = platform::run_captured_process(check, platform::CancelFlag{});
  if (outcome) return std::nullopt;
  if (outcome.error().kind == platform::ProcessRunError::Kind::start_failed) {
    return std::string("The runtime check failed. Complete its setup and try again.");
  }
  // Ended non-zero, timed out, or could not be waited for: the protocol is
  // not known to be there.
  if (runtime == hermes_runtime) {
    return std::string("Hermes is installed but ACP is unavailable. Follow the ACP setup guide, then check again.");
  }
  return std::string("Goose's agent protocol is unavailable. Update Goose, then check again.");
}

std::optional<std::string> check_runtime_passed_once(std::string_view runtime) {
  const auto executable = locate_runtime_executable(runtime);
  const auto program = executable ? checked_program_of(*executable) : std::nullopt;
  if (program) {
    auto& checks = passed_checks();
    const std::lock_guard lock(checks.mutex);
    if (checks.programs.contains(*program)) return std::nullopt;
  }
  auto problem = check_runtime_available(runtime);
  // The program found by the check may differ from the one looked at above if
  // it was replaced meanwhile; that one is then simply checked again next time.
  if (!problem && program) {
    auto& checks = passed_checks();
    const std::lock_guard lock(checks.mutex);
    checks.programs.insert(*program);
  }
  return problem;
}

}  // namespace brindlemoor::personal_agents
