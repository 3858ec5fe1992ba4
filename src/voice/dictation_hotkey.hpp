#pragma once
// The dictation hotkey's threads: the hook thread, which watches every key
// of the desktop through the platform's keyboard hook and runs the state
// machine, and the event thread, which tells the dictation window
// "dictation-hold" "pressed" or "released". Both start with a `shortcut`
// and run until the hotkey is switched off, which stops and joins them.

#include "core/application_state.hpp"
#include "ipc/app_handle.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::voice {

inline constexpr std::string_view hotkey_start_failure_prefix = "Ctrl + Windows shortcut could not start: ";
// Logged when a running hotkey ends by itself (its display went away); the
// next `shortcut` tries to install it again.
inline constexpr std::string_view hotkey_stopped_prefix = "Ctrl + Windows shortcut stopped: ";

// Enables the hotkey and makes sure a hook thread runs; a hook that could not
// be installed is tried again at the next call.
std::expected<void, std::string> run_voice_hotkey_thread(ipc::AppHandle& app);

// Disables the hotkey and stops its threads, waiting for them: no key is
// kept back any more, and a shortcut still held is reported released.
void switch_dictation_hotkey_off();

// The keys of `dictation_shortcut_v1`; none when missing or unreadable.
std::optional<std::vector<std::uint32_t>> load_dictation_shortcut_preference(const core::ApplicationState& state);

}  // namespace brindlemoor::voice
