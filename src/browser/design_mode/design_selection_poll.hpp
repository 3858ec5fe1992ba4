#pragma once
// The back-end half of Design Mode: a wait that takes the page's pick,
// checks it, adds a JPEG picture of the view and stores it as the view's
// selection; and the restore of Design Mode after every page load.

#include "browser/views/browser_manager.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

namespace brindlemoor::browser {

inline constexpr std::string_view design_capture_failed = "The browser Design Mode capture failed.";
inline constexpr std::string_view design_not_restored = "The browser Design Mode could not be restored.";

// Waits in the world `context`, on a thread of the manager's, for the page
// to settle its wait for a pick, until the view closes, its design generation
// leaves `generation`, a newer poll starts, a pick is stored, its capture
// fails or the manager stops. Returns at once.
void start_design_selection_poll(BrowserManager& manager, std::shared_ptr<BrowserView> view, std::uint64_t generation,
                                 std::int64_t context);

// After a page load: refreshes the view's navigation state and, for a user
// view in Design Mode, puts the script back into the new document and polls
// it; then announces the state.
void restore_design_mode(BrowserManager& manager, const std::shared_ptr<BrowserView>& view);

}  // namespace brindlemoor::browser
