#pragma once
// Finding and installing a newer release of the application: the commands
// check_desktop_update and install_desktop_update, with the download's
// progress sent to the front end.
//
// On Linux the update package is the new `brindlemoor` executable itself
// (the whole application, front end included, is that one file), signed
// with minisign. An install verifies the signature against the key built
// into the program, replaces the running executable atomically and then
// asks the application to quit through its normal shutdown.

#include "ipc/command_table.hpp"
#include "support/json/json_reader.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::ipc {
class AppHandle;
}

namespace brindlemoor::app {

struct GeneratedContext;

struct CheckDesktopUpdateRequest {
  bool force = false;  // read and not used: every check asks the endpoint
  bool operator==(const CheckDesktopUpdateRequest&) const = default;
};
const support::RecordReader<CheckDesktopUpdateRequest>& record_reader(support::Tag<CheckDesktopUpdateRequest>);

struct InstallDesktopUpdateRequest {
  bool confirmed = false;
  std::string version;
  bool operator==(const InstallDesktopUpdateRequest&) const = default;
};
const support::RecordReader<InstallDesktopUpdateRequest>& record_reader(support::Tag<InstallDesktopUpdateRequest>);

inline constexpr std::string_view desktop_update_progress_event = "brindlemoor://desktop-update-progress";

struct UpdaterSettings {
  // An https address; {{target}}, {{arch}} and {{current_version}} are filled in.
  std::string endpoint;
  std::string public_key;  // Base64 of the minisign public-key file's text
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // the processor this program was built for
  // The file an install replaces: the running executable.
  std::filesystem::path executable;
  // Certificate authorities to trust instead of the system's store.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::seconds timeout{15};
};

// The updater settings of the generated configuration, the package version
// and the running executable.
UpdaterSettings updater_settings(const GeneratedContext& context);

struct UpdateContext {
  ipc::AppHandle* app = nullptr;  // receives the progress events and, after an install, the request to quit
  UpdaterSettings settings;
};

// The catalogue gives these commands no application handle, so the
// application layer hands over what they need here.
void register_update_commands(ipc::CommandTable& table, UpdateContext context);

}  // namespace brindlemoor::app
