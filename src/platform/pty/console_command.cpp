#include "platform/pty/console_command.hpp"

#include "platform/process/program_search.hpp"

#include <system_error>

extern char** environ;

namespace brindlemoor::platform {

ConsoleCommand::ConsoleCommand(std::string program)
    : arguments_{std::move(program)}, environment_(read_base_environment()) {}

std::optional<std::string> ConsoleCommand::environment_value(const std::string& name) const {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, std::string> read_base_environment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Searching from the second character keeps a name that begins with "=".
    const auto separator = text.find('=', 1);
    if (text.empty() || separator == std::string_view::npos) continue;
    environment.insert_or_assign(std::string(text.substr(0, separator)), std::string(text.substr(separator + 1)));
  }
  return environment;
}

std::filesystem::path resolve_program_path(const ConsoleCommand& command) {
  if (command.arguments().empty()) return "/bin/sh";
  const std::string& program = command.arguments().front();
  if (program.find('/') != std::string::npos) return program;
  const auto search_path = command.environment_value("PATH");
  if (!search_path) return program;
  if (auto found = find_in_search_path(program, *search_path)) return *found;
  return program;
}

std::optional<std::filesystem::path> choose_working_folder(const ConsoleCommand& command) {
  const auto existing_folder = [](const std::string& text) -> std::optional<std::filesystem::path> {
    std::error_code error;
    if (text.empty() || !std::filesystem::is_directory(text, error)) return std::nullopt;
    const std::filesystem::path folder(text);
    if (folder.is_absolute()) return folder;
    const auto current = std::filesystem::current_path(error);
    return error ? folder : current / folder;
  };
  if (command.working_folder()) {
    if (auto folder = existing_folder(*command.working_folder())) return folder;
  }
  if (const auto home = command.environment_value("HOME")) return existing_folder(*home);
  return std::nullopt;
}

}  // namespace brindlemoor::platform
