#pragma once
// Carries out one checked agent action on the agent's own browser view over
// the DevTools protocol: pointer, keys, wheel, page loads, page scripts in a
// world of their own, page pictures, the console buffer and the viewport.

#include "browser/views/browser_manager.hpp"
#include "browser/views/native_browser_action.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace brindlemoor::browser {

// The failures of this layer besides the DevTools and capture kinds.
namespace agent_action_failure {
inline constexpr std::string_view not_located = "The requested element could not be located.";
inline constexpr std::string_view not_editable = "The requested element is not editable.";
inline constexpr std::string_view not_ready = "The agent browser did not become ready.";
}  // namespace agent_action_failure

// A number as the messages write it: the shortest text that reads back as
// the same value, integral values without a decimal point.
std::string shortest_number_text(double value);

// A new isolated world in the page's main frame; its execution context.
std::expected<std::int64_t, ipc::CommandError> create_agent_isolated_world(BrowserView& view);

// Until the document reads "interactive" or "complete" (and, with a target,
// the inner size is within 1 pixel of it), trying every 40 ms for 2 seconds.
std::expected<void, ipc::CommandError> wait_for_agent_browser_ready(
    BrowserView& view, std::optional<std::pair<double, double>> target_viewport = std::nullopt);

// The caller holds the view's operation lock and fills title and address
// afterwards. Close and OpenExternal are the caller's own.
std::expected<NativeBrowserResult, ipc::CommandError> run_native_browser_action(BrowserView& view,
                                                                                const NativeBrowserAction& action);

}  // namespace brindlemoor::browser
