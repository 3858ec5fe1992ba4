#pragma once
// What desktop commands ask of the application's windows beyond showing and
// hiding them: maximising after the first run, and the zoom of a window's page.

#include "platform/desktop/desktop_error.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::platform {

class WindowRegistry;

class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  virtual bool exists(std::string_view label) const = 0;
  virtual std::expected<void, DesktopError> allow_maximize(std::string_view label) = 0;
  virtual std::expected<bool, DesktopError> is_maximized(std::string_view label) const = 0;
  virtual std::expected<void, DesktopError> maximize(std::string_view label) = 0;
  // The page's zoom factor, passed on unchanged.
  virtual std::expected<void, DesktopError> set_zoom(std::string_view label, double factor) = 0;
};

// The windows of the window shell's registry, which keeps their state.
class RegistryWindows final : public DesktopWindows {
 public:
  explicit RegistryWindows(WindowRegistry& registry) : registry_(registry) {}

  bool exists(std::string_view label) const override;
  std::expected<void, DesktopError> allow_maximize(std::string_view label) override;
  std::expected<bool, DesktopError> is_maximized(std::string_view label) const override;
  std::expected<void, DesktopError> maximize(std::string_view label) override;
  std::expected<void, DesktopError> set_zoom(std::string_view label, double factor) override;

 private:
  WindowRegistry& registry_;
};

// Without a window shell (service modes, tests): no window exists, and
// nothing can be done to one.
class NoWindows final : public DesktopWindows {
 public:
  bool exists(std::string_view) const override { return false; }
  std::expected<void, DesktopError> allow_maximize(std::string_view) override { return none(); }
  std::expected<bool, DesktopError> is_maximized(std::string_view) const override { return none(); }
  std::expected<void, DesktopError> maximize(std::string_view) override { return none(); }
  std::expected<void, DesktopError> set_zoom(std::string_view, double) override { return none(); }

 private:
  static std::unexpected<DesktopError> none() {
    return std::unexpected(DesktopError{DesktopFailure::unavailable, "there is no window shell"});
  }
};

}  // namespace brindlemoor::platform
