#pragma once
// Which Kilnmark checks a run's worktree has, and exactly how each starts:
// the package manager from the lock files in the worktree root, a
// dependency install first when nothing is installed yet, then the known
// scripts of package.json in a fixed order. Every command is checked before
// it becomes a check. Reads files only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

enum class PackageManager : std::uint8_t { Bun, Npm, Pnpm, Yarn };

struct CheckCommand {
  std::string executable;  // a bare program name
  std::vector<std::string> arguments;
  std::string display;  // the command line as the user sees it
  std::uint64_t timeout_ms = 0;
};

struct KilnmarkCheck {
  std::string id;
  std::string label;
  std::string command;  // the display text of `check_command`
  bool required = true;
  CheckCommand check_command;
  std::string script;  // the package script's body; empty for the install step
};

// Every check this module builds may run this long.
inline constexpr std::uint64_t kilnmark_check_timeout_ms = 900'000;

// The project files looked for in the worktree root, in this order.
inline constexpr std::string_view kilnmark_project_files[] = {"package.json", "package-lock.json", "pnpm-lock.yaml",
                                                              "yarn.lock",    "bun.lock",          "bun.lockb"};

// The checks of the worktree, never empty. No package.json, or nothing to
// run, is NO_KILNMARK_CHECKS; an unreadable package.json OPERATION_FAILED;
// one over 4 MiB or with scripts of the wrong form INVALID_ARGUMENT.
std::expected<std::vector<KilnmarkCheck>, ipc::CommandError> collect_kilnmark_checks(
    const std::filesystem::path& worktree);

// pnpm, then yarn, then bun by their lock files; npm otherwise.
PackageManager detect_lockfile_kind(std::span<const std::string> present);

// The install step of the detected package manager.
KilnmarkCheck detect_package_manager(std::span<const std::string> present);

// The checks of the known scripts in package.json; the failure is a message
// for the log, never for the user.
std::expected<std::vector<KilnmarkCheck>, std::string> discover_kilnmark_checks(std::string_view package_json,
                                                                                std::span<const std::string> present);

// A safe bare program name, at most 32 plain arguments, a plain display
// text and a time-out of at most an hour.
std::expected<void, std::string> validate_check_command(const CheckCommand& command);

// A byte 0x00 to 0x1F or 0x7F, which no command text of a check may hold.
bool has_kilnmark_control_byte(std::string_view text);

// The position in `names` of the first that is a regular file in `folder`;
// asked again past it, the next one, and so on.
std::optional<std::size_t> find_first_existing_file(const std::filesystem::path& folder,
                                                    std::span<const std::string_view> names);

}  // namespace brindlemoor::runs
