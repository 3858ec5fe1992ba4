#pragma once
// Browser surfaces backed by Debian's Chromium, run headless, one browser per
// surface. The browser is driven over its DevTools pipe only: it opens no
// debugging port, so no other process of this machine can drive it, unless
// the options' extra arguments ask for one.

#include "platform/browser/browser_surface.hpp"

#include <chrono>

namespace brindlemoor::platform {

// How long a browser may take to start and show its page to the connection.
inline constexpr std::chrono::seconds browser_attach_limit{30};

// Starts `chromium` (found on PATH) in a job of its own with the options'
// profile folder and window size, attaches to its page and installs the
// options' filter, handlers and script.
std::expected<std::unique_ptr<BrowserSurface>, BrowserSurfaceError> launch_headless_chromium(
    BrowserSurfaceOptions options);

// Whether a browser started on the profile folder `profile` still runs.
bool browser_runs_on_profile(const std::filesystem::path& profile);

}  // namespace brindlemoor::platform
