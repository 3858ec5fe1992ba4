#include "platform/autostart.hpp"

#include "platform/atomic_file.hpp"

#include <cstdlib>
#include <system_error>

namespace brindlemoor::platform {
namespace {

constexpr const char* entry_name = "brindlemoor.desktop";

// Inside double quotes the entry format reserves ", `, $ and \, each escaped
// with a backslash; the whole value is then a string value, whose own
// escaping doubles every backslash once more.
std::string quote_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string desktop_entry_exec(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::string exec = quote_argument(executable.string());
  for (const auto& argument : arguments) exec += " " + quote_argument(argument);
  return exec;
}

std::expected<std::filesystem::path, std::string> autostart_folder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::unexpected(std::string("no home folder"));
  return std::filesystem::path(home) / ".config" / "autostart";
}

std::expected<void, std::string> enable_start_at_login(const std::filesystem::path& executable,
                                                       const std::vector<std::string>& arguments) {
  auto folder = autostart_folder();
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(error.message());
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=Brindlemoor\nExec=" + desktop_entry_exec(executable, arguments) +
      "\nX-GNOME-Autostart-enabled=true\n";
  if (auto written = replace_file_atomically(*folder / entry_name, entry); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

std::expected<void, std::string> disable_start_at_login() {
  auto folder = autostart_folder();
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::remove(*folder / entry_name, error);
  if (error) return std::unexpected(error.message());
  return {};
}

}  // namespace brindlemoor::platform
