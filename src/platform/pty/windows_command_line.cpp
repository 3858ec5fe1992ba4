#include "platform/pty/windows_command_line.hpp"

#include <fmt/format.h>

namespace brindlemoor::platform {

void append_quoted_argument(std::string& command_line, std::string_view argument) {
  const bool quote = argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (quote) command_line.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes count as escapes only right before a quote.
      if (c == '"') command_line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    command_line.push_back(c);
  }
  if (quote) {
    // Doubled so that the closing quote is not taken for an escaped one.
    command_line.append(backslashes, '\\');
    command_line.push_back('"');
  }
}

std::string escaped_rendering(std::string_view text) {
  std::string rendered = "\"";
  for (const char c : text) {
    switch (c) {
      case '\0':
        rendered += "\\0";
        break;
      case '\t':
        rendered += "\\t";
        break;
      case '\n':
        rendered += "\\n";
        break;
      case '\r':
        rendered += "\\r";
        break;
      case '"':
        rendered += "\\\"";
        break;
      case '\\':
        rendered += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          rendered += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          rendered.push_back(c);
        }
    }
  }
  rendered.push_back('"');
  return rendered;
}

std::optional<std::string> refuse_nul_argument(std::span<const std::string> arguments) {
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos) {
      return "invalid encoding for command line argument " + escaped_rendering(argument);
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> build_windows_command_line(std::string_view program,
                                                                   std::span<const std::string> arguments) {
  if (auto refused = refuse_nul_argument(arguments)) return std::unexpected(std::move(*refused));
  std::string command_line;
  append_quoted_argument(command_line, program);
  for (const auto& argument : arguments) {
    command_line.push_back(' ');
    append_quoted_argument(command_line, argument);
  }
  return command_line;
}

}  // namespace brindlemoor::platform
