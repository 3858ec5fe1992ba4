#include "platform/desktop/xdg_opener.hpp"

#include "platform/desktop/detached_launch.hpp"
#include "platform/process/program_search.hpp"

namespace brindlemoor::platform {

namespace {
constexpr auto opener_grace = std::chrono::seconds(5);
}  // namespace

std::expected<void, DesktopError> XdgOpener::open(std::string_view target) {
  const auto program = find_program("xdg-open", environment_.overrides);
  if (!program) return std::unexpected(DesktopError{DesktopFailure::unavailable, "xdg-open is not installed"});
  // One argument, never a shell string; a target that looked like an option
  // cannot get here, as callers pass absolute paths and http(s) addresses.
  DetachedProgram launch{*program, {"xdg-open", std::string(target)}, environment_.overrides, -1};
  auto ended = launch_detached(launch, opener_grace);
  if (!ended) return std::unexpected(DesktopError{DesktopFailure::failed, "xdg-open could not be started"});
  if (ended->has_value() && **ended != 0) {
    return std::unexpected(DesktopError{DesktopFailure::failed, "xdg-open reported a failure"});
  }
  return {};
}

}  // namespace brindlemoor::platform
