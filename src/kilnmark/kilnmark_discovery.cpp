#include "kilnmark/kilnmark_discovery.hpp"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "files/workspace/descriptor_reading.hpp"
#include "platform/process/unique_fd.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t package_json_limit = 4'194'304;
constexpr std::size_t max_script_bytes = 16'384;
constexpr std::size_t max_executable_bytes = 64;
constexpr std::size_t max_check_arguments = 32;
constexpr std::size_t max_argument_bytes = 128;
constexpr std::size_t max_display_bytes = 16'384;
constexpr std::uint64_t max_check_timeout_ms = 3'600'000;

struct KnownPackageScript {
  std::string_view name;
  std::string_view label;
};
constexpr KnownPackageScript known_package_scripts[] = {
    {"check", "Check"}, {"typecheck", "Typecheck"}, {"lint", "Lint"}, {"test", "Tests"}, {"build", "Build"}};

ipc::CommandError no_project_checks() {
  return {"NO_KILNMARK_CHECKS", "No supported project checks were discovered in this worktree."};
}
ipc::CommandError no_kilnmark_checks() {
  return {"NO_KILNMARK_CHECKS", "No supported Kilnmark checks were discovered in this worktree."};
}

bool is_present(std::span<const std::string> present, std::string_view name) {
  return std::ranges::find(present, name) != present.end();
}

std::string_view package_manager_executable(PackageManager manager) {
  switch (manager) {
    case PackageManager::Bun:
      return "bun";
    case PackageManager::Pnpm:
      return "pnpm";
    case PackageManager::Yarn:
      return "yarn";
    case PackageManager::Npm:
      break;
  }
  return "npm";
}

CheckCommand install_command(PackageManager manager, bool has_npm_lock) {
  std::vector<std::string> arguments;
  switch (manager) {
    case PackageManager::Npm:
      arguments = has_npm_lock ? std::vector<std::string>{"ci", "--ignore-scripts"}
                               : std::vector<std::string>{"install", "--ignore-scripts", "--package-lock=false"};
      break;
    case PackageManager::Pnpm:
      arguments = {"install", "--frozen-lockfile", "--prefer-offline", "--ignore-scripts"};
      break;
    case PackageManager::Yarn:
    case PackageManager::Bun:
      arguments = {"install", "--frozen-lockfile", "--ignore-scripts"};
      break;
  }
  CheckCommand command{
      std::string(package_manager_executable(manager)), std::move(arguments), {}, kilnmark_check_timeout_ms};
  command.display = command.executable;
  for (const auto& argument : command.arguments) command.display += " " + argument;
  return command;
}

CheckCommand script_command(PackageManager manager, std::string_view script) {
  const std::string executable(package_manager_executable(manager));
  if (manager == PackageManager::Npm) {
    return {executable, {"run", std::string(script)}, "npm run " + std::string(script), kilnmark_check_timeout_ms};
  }
  return {executable, {std::string(script)}, executable + " " + std::string(script), kilnmark_check_timeout_ms};
}

// package.json whole, or one byte past the limit so that the caller can
// refuse it without holding a file of any size.
std::expected<std::string, ipc::CommandError> read_package_json(const fs::path& file) {
  const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errors::agent_operation_failed());
  auto content = files::read_at_most(fd.get(), package_json_limit + 1);
  if (!content) return std::unexpected(errors::agent_operation_failed());
  return std::move(*content);
}

}  // namespace

bool has_kilnmark_control_byte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::optional<std::size_t> find_first_existing_file(const fs::path& folder, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::error_code error;
    if (fs::is_regular_file(folder / names[i], error)) return i;
  }
  return std::nullopt;
}

PackageManager detect_lockfile_kind(std::span<const std::string> present) {
  if (is_present(present, "pnpm-lock.yaml")) return PackageManager::Pnpm;
  if (is_present(present, "yarn.lock")) return PackageManager::Yarn;
  if (is_present(present, "bun.lock") || is_present(present, "bun.lockb")) return PackageManager::Bun;
  return PackageManager::Npm;
}

KilnmarkCheck detect_package_manager(std::span<const std::string> present) {
  CheckCommand command = install_command(detect_lockfile_kind(present), is_present(present, "package-lock.json"));
  return KilnmarkCheck{"dependencies", "Prepare dependencies", command.display, true, std::move(command), {}};
}

std::expected<void, std::string> validate_check_command(const CheckCommand& command) {
  const bool safe_name = !command.executable.empty() && command.executable.size() <= max_executable_bytes &&
                         std::ranges::all_of(command.executable, [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '-' || c == '.' || c == '_';
                         });
  if (!safe_name) return std::unexpected("command executable is not a safe basename");
  if (command.arguments.size() > max_check_arguments ||
      !std::ranges::all_of(command.arguments, [](const std::string& argument) {
        return !argument.empty() && argument.size() <= max_argument_bytes && !has_kilnmark_control_byte(argument);
      })) {
    return std::unexpected("command arguments are empty, oversized, or contain control characters");
  }
  if (command.display.empty() || command.display.size() > max_display_bytes ||
      has_kilnmark_control_byte(command.display)) {
    return std::unexpected("command display text is empty, oversized, or contains control characters");
  }
  if (command.timeout_ms < 1 || command.timeout_ms > max_check_timeout_ms) {
    return std::unexpected("command timeout is outside the permitted range");
  }
  return {};
}

std::expected<std::vector<KilnmarkCheck>, std::string> discover_kilnmark_checks(std::string_view package_json,
                                                                                std::span<const std::string> present) {
  const auto manifest = nlohmann::json::parse(package_json, nullptr, false);
  if (manifest.is_discarded()) return std::unexpected("package.json is not valid JSON");
  const auto scripts = manifest.is_object() ? manifest.find("scripts") : manifest.end();
  if (!manifest.is_object() || scripts == manifest.end() || !scripts->is_object()) {
    return std::unexpected("package.json scripts must be an object");
  }
  const PackageManager manager = detect_lockfile_kind(present);
  std::vector<KilnmarkCheck> checks;
  for (const auto& known : known_package_scripts) {
    const auto script = scripts->find(known.name);
    if (script == scripts->end()) continue;
    if (!script->is_string()) return std::unexpected("package script values must be strings");
    const auto& body = script->get_ref<const std::string&>();
    if (body.empty() || body.size() > max_script_bytes) {
      return std::unexpected("repository script is empty or exceeds its size limit");
    }
    if (has_kilnmark_control_byte(body))
      return std::unexpected("repository script contains a NUL or control character");
    CheckCommand command = script_command(manager, known.name);
    if (auto valid = validate_check_command(command); !valid) return std::unexpected(std::move(valid.error()));
    checks.push_back(KilnmarkCheck{std::string(known.name), std::string(known.label), command.display, true,
                                   std::move(command), body});
  }
  return checks;
}

std::expected<std::vector<KilnmarkCheck>, ipc::CommandError> collect_kilnmark_checks(const fs::path& worktree) {
  std::error_code error;
  const fs::path manifest = worktree / "package.json";
  if (!fs::is_regular_file(manifest, error)) return std::unexpected(no_project_checks());
  auto content = read_package_json(manifest);
  if (!content) return std::unexpected(std::move(content.error()));
  if (content->size() > package_json_limit) return std::unexpected(errors::agent_request_invalid());

  std::vector<std::string> present;
  std::span<const std::string_view> remaining(kilnmark_project_files);
  while (const auto found = find_first_existing_file(worktree, remaining)) {
    present.emplace_back(remaining[*found]);
    remaining = remaining.subspan(*found + 1);
  }

  std::vector<KilnmarkCheck> checks;
  if (!fs::is_directory(worktree / "node_modules", error)) checks.push_back(detect_package_manager(present));
  auto scripts = discover_kilnmark_checks(*content, present);
  if (!scripts) return std::unexpected(errors::agent_request_invalid());
  std::ranges::move(*scripts, std::back_inserter(checks));
  if (checks.empty()) return std::unexpected(no_kilnmark_checks());
  return checks;
}

}  // namespace brindlemoor::runs
