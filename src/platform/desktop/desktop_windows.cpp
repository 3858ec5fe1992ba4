#include "platform/desktop/desktop_windows.hpp"

#include "platform/window_shell/window_registry.hpp"

namespace brindlemoor::platform {
namespace {
std::unexpected<DesktopError> no_such_window() {
  return std::unexpected(DesktopError{DesktopFailure::failed, "the window is gone"});
}
}  // namespace

bool RegistryWindows::exists(std::string_view label) const { return registry_.exists(label); }

// The shell's windows may always be maximised: there is no setting to lift.
std::expected<void, DesktopError> RegistryWindows::allow_maximize(std::string_view label) {
  if (!registry_.exists(label)) return no_such_window();
  return {};
}

std::expected<bool, DesktopError> RegistryWindows::is_maximized(std::string_view label) const {
  auto state = registry_.state(label);
  if (!state) return no_such_window();
  return state->maximized;
}

std::expected<void, DesktopError> RegistryWindows::maximize(std::string_view label) {
  if (!registry_.maximize(label)) return no_such_window();
  return {};
}

std::expected<void, DesktopError> RegistryWindows::set_zoom(std::string_view label, double factor) {
  if (!registry_.set_zoom(label, factor)) return no_such_window();
  return {};
}

}  // namespace brindlemoor::platform
