#include "terminals/launch/launch_request.hpp"

#include "support/random/uuid.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_errors.hpp"

#include <algorithm>

namespace brindlemoor::terminals {
namespace {

constexpr std::size_t max_arguments = 128;
constexpr std::size_t max_argument_bytes = 20'000;
constexpr std::size_t max_argument_list_bytes = 30'720;
constexpr std::size_t max_environment_entries = 256;
constexpr std::size_t max_environment_name_bytes = 256;
constexpr std::size_t max_environment_value_bytes = 32'768;

bool non_blank_within(std::string_view text, std::size_t max_bytes) {
  return text.size() <= max_bytes && !support::trim_white_space(text).empty();
}

bool holds_any(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool holds_white_space(std::string_view text) {
  const auto chars = support::decode_utf8(text);
  return std::ranges::any_of(chars, [](char32_t c) { return support::is_white_space(c); });
}

bool arguments_pass(const TerminalLaunchRequest& request, bool cmd_form) {
  if (request.args.size() > max_arguments) return false;
  std::size_t total = 0;
  for (const auto& argument : request.args) total += argument.size() + 1;
  if (total > max_argument_list_bytes) return false;
  return std::ranges::all_of(request.args, [&](const std::string& argument) {
    if (argument.size() > max_argument_bytes || holds_nul(argument)) return false;
    return !cmd_form || !holds_any(argument, "\r\n");
  });
}

bool environment_passes(const std::map<std::string, std::string>& environment) {
  if (environment.size() > max_environment_entries) return false;
  return std::ranges::all_of(environment, [](const auto& entry) {
    const auto& [name, value] = entry;
    if (name.empty() || name.size() > max_environment_name_bytes) return false;
    if (holds_any(name, std::string_view("=\r\n\0", 4))) return false;
    return value.size() <= max_environment_value_bytes && !holds_nul(value);
  });
}

bool working_folder_passes(const std::filesystem::path& folder) {
  std::error_code error;
  return !folder.empty() && folder.is_absolute() && std::filesystem::is_directory(folder, error);
}

bool optional_fields_pass(const TerminalLaunchRequest& request) {
  if (request.effort) {
    const auto& effort = *request.effort;
    if (effort.empty() || effort.size() > 32) return false;
    const bool word = std::ranges::all_of(effort, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (!word) return false;
  }
  if (request.model) {
    const auto& model = *request.model;
    if (model.empty() || model.size() > 400) return false;
    if (holds_white_space(model) || holds_any(model, std::string_view("\0\r\n", 3))) return false;
  }
  if (request.permission_mode && *request.permission_mode != "standard" && *request.permission_mode != "yolo") {
    return false;
  }
  return true;
}

bool passes(const TerminalLaunchRequest& request) {
  const bool cmd_form = is_cmd_form(request);
  if (request.agent_session_id && !is_valid_agent_session_id(*request.agent_session_id)) return false;
  if (!support::parse_uuid(request.terminal_id) || !non_blank_within(request.workspace_id, 160) ||
      !support::parse_uuid(request.tab_id) || !non_blank_within(request.name, 120) ||
      !non_blank_within(request.kind, 32) || !non_blank_within(request.profile_id, 120)) {
    return false;
  }
  if (support::trim_white_space(request.program).empty() || holds_any(request.program, std::string_view("\0\r\n", 3))) {
    return false;
  }
  if (!arguments_pass(request, cmd_form) || !environment_passes(request.environment)) return false;
  if (!working_folder_passes(request.working_folder) || !optional_fields_pass(request)) return false;
  return is_valid_terminal_size(request.cols, request.rows);
}

}  // namespace

bool is_valid_agent_session_id(std::string_view text) {
  if (text.empty() || text.size() > 256) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
  });
}

bool is_valid_terminal_size(std::uint16_t cols, std::uint16_t rows) {
  return cols >= 2 && cols <= 500 && rows >= 1 && rows <= 200;
}

bool is_cmd_form(const TerminalLaunchRequest& request) {
  std::string_view program = request.program;
  if (const auto separator = program.find_last_of("/\\"); separator != std::string_view::npos) {
    program.remove_prefix(separator + 1);
  }
  return support::ascii_lower(program) == "cmd.exe" && request.args.size() >= 3 && request.args[0] == "/d" &&
         request.args[1] == "/s" && request.args[2] == "/c";
}

std::expected<void, ipc::CommandError> validate_terminal_launch_request(const TerminalLaunchRequest& request) {
  if (!passes(request)) return std::unexpected(invalid_terminal_request());
  return {};
}

}  // namespace brindlemoor::terminals
