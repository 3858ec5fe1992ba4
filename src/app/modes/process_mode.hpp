#pragma once
// Which program this process is: the desktop application, or one of the small
// services that agents and the application start with an option word.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brindlemoor::app {

struct DesktopMode {};

// An option word was recognised but its command line or environment was
// refused: the process ends at once, silently, with status 0.
struct RefusedServiceMode {};

struct PersonalAgentToolBridge {
  std::uint16_t port = 0;
  std::string token;
};

struct ProfileCleanup {
  std::uint32_t parent_pid = 0;
  std::filesystem::path data_folder;
  std::string run_id;
};

struct BrowserToolBridge {};

struct YoutubeToolBridge {
  std::string connection;
  std::string channel;
  std::string permission_pack;
  std::string root;  // canonical, every link followed
};

struct GmailBridge {
  std::string connection;
  std::string permission_pack;
};

struct RemotePluginBridge {
  std::string connection;
  std::optional<std::string> endpoint;  // present for the bearer form, normalised
};

using ProcessMode = std::variant<DesktopMode, RefusedServiceMode, PersonalAgentToolBridge, ProfileCleanup,
                                 BrowserToolBridge, YoutubeToolBridge, GmailBridge, RemotePluginBridge>;

// Reads an environment variable; none when unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char*)>;

// The arguments after the program path, tested in the fixed order of the
// option words. Checks that need a later subsystem's word lists are made by
// that mode when it runs.
ProcessMode choose_process_mode(const std::vector<std::string>& arguments, const EnvironmentReader& environment);

// A decimal number with an optional leading "+", nothing else.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace brindlemoor::app
