#pragma once
// Start at log-in: an XDG autostart entry that launches the executable with
// the given arguments.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlemoor::platform {

// $XDG_CONFIG_HOME/autostart (when absolute), else ~/.config/autostart.
std::expected<std::filesystem::path, std::string> autostart_folder();

std::expected<void, std::string> enable_start_at_login(const std::filesystem::path& executable,
                                                       const std::vector<std::string>& arguments);
std::expected<void, std::string> disable_start_at_login();

// The Exec value of a desktop entry: each argument quoted by the entry format's rules.
std::string desktop_entry_exec(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace brindlemoor::platform
