#pragma once
// The dictation window: a small pill over the bottom of the main window that
// remembers where the user moved it, expands to a panel, docks away, and
// switches the hold-to-talk hotkey on and off.

#include "ipc/app_handle.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::voice {

inline constexpr std::string_view dictation_window_label = "dictation";

// One window action of `phase_voice_window`: success, or the sentence for the user.
std::expected<void, std::string> run_dictation_window_operation(ipc::AppHandle& app, std::string_view operation,
                                                                const std::optional<std::vector<std::uint32_t>>& keys);

}  // namespace brindlemoor::voice
