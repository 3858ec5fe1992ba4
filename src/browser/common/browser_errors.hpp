#pragma once
// The failures of the pages the application drives, in one table: each
// with the lower snake case code and fixed sentence that the browser views'
// commands answer, and the bare text that the preview commands answer.

#include "ipc/command_error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

// The sentences of `browser_native_error`, one per failing step.
namespace native_failure {
inline constexpr std::string_view manager_unavailable = "The browser manager is unavailable.";
inline constexpr std::string_view profile_not_created = "The browser profile could not be created.";
inline constexpr std::string_view profile_not_initialized = "The browser profile could not be initialized.";
inline constexpr std::string_view main_window_unavailable = "The main application window is unavailable.";
inline constexpr std::string_view browser_not_initialized = "The browser could not be initialized.";
inline constexpr std::string_view surface_not_attached = "The browser surface could not be attached.";
inline constexpr std::string_view bounds_not_applied = "The browser bounds could not be applied.";
inline constexpr std::string_view visibility_not_applied = "The browser visibility could not be applied.";
inline constexpr std::string_view permission_policy_not_installed =
    "The browser permission policy could not be installed.";
inline constexpr std::string_view state_unavailable = "The browser state is unavailable.";
}  // namespace native_failure

ipc::CommandError browser_native_error(std::string_view sentence);

enum class BrowserFailure : std::uint8_t {
  shutdown,
  limit,
  busy,
  id_conflict,
  not_found,
  ready_timeout,
  navigation,
  operation_failed,
  invalid_action,
  // The steps of making a page and placing it.
  main_window_unavailable,
  surface_not_attached,
  permission_policy_not_installed,
  bounds_not_applied,
  // The page's browser ended or was closed while it was being asked.
  page_closed,
};

// As a browser view's command answers it.
ipc::CommandError browser_error(BrowserFailure failure);
// As a preview command answers it.
std::string preview_failure_text(BrowserFailure failure);

}  // namespace brindlemoor::browser
