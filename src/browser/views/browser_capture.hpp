#pragma once
// Pictures of what a browser view shows: the visible page as a checked JPEG,
// and the snapshot of an agent's view with its address that the agents'
// screens show.

#include "browser/views/browser_manager.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::size_t max_capture_bytes = 8'388'608;
inline constexpr std::chrono::seconds capture_wait{5};

enum class CaptureErrorKind : std::uint8_t {
  setup,           // the page could not be asked
  capture_failed,  // the browser could not take the picture, or sent no readable one
  timeout,         // no picture within 5 seconds
  invalid_image,   // the bytes are not a JPEG image
  too_large,       // more than 8 MiB
};

std::string_view capture_error_code(CaptureErrorKind kind);
// The command failure of a capture reported on its own: its code and
// "The browser page could not be captured.".
ipc::CommandError capture_error(CaptureErrorKind kind);

// The visible viewport as JPEG, in standard padded base64: at most
// 8,388,608 bytes, beginning FF D8 and ending FF D9.
std::expected<std::string, CaptureErrorKind> capture_browser_view_jpeg(BrowserView& view);

// {"imageBase64", "url"} of the live agent view with this id, taken under
// the view's operation lock; none when there is no such view (a user's
// view's id included). Every capture failure is `browser_operation_failed`.
// The personal agents' browser preview calls this too.
std::expected<std::optional<nlohmann::ordered_json>, ipc::CommandError> capture_agent_browser_snapshot(
    BrowserManager& manager, std::string_view id);

}  // namespace brindlemoor::browser
