#include "agents/launch/launch_text.hpp"

#include <algorithm>

namespace brindlemoor::agents {
namespace {

constexpr std::string_view line_breaks_and_nul("\0\r\n", 3);
constexpr std::string_view interpreter_characters = "&|<>^()%!\"'`";

}  // namespace

bool has_forbidden_text_characters(std::string_view text) {
  return text.empty() || text.find_first_of(line_breaks_and_nul) != std::string_view::npos;
}

bool text_has_no_nul(std::string_view text) { return text.find('\0') == std::string_view::npos; }

std::optional<char> bytes_have_forbidden_characters(std::string_view text) {
  const auto at = text.find_first_of(line_breaks_and_nul);
  if (at == std::string_view::npos) return std::nullopt;
  return text[at];
}

bool validate_launch_text(std::string_view text, bool interpreter_safe) {
  if (has_forbidden_text_characters(text)) return false;
  return !interpreter_safe || text.find_first_of(interpreter_characters) == std::string_view::npos;
}

bool has_argument_unsafe_for_interpreter(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& argument) { return !validate_launch_text(argument, true); });
}

bool is_valid_environment_entry(std::string_view name, std::string_view value) {
  return !has_forbidden_text_characters(name) && name.find('=') == std::string_view::npos &&
         !bytes_have_forbidden_characters(value);
}

}  // namespace brindlemoor::agents
