#pragma once
// What Design Mode runs in the page: its isolated world's name and the
// expressions evaluated there. The world keeps the state object between
// evaluations on one document, so a switch-on never installs twice.

#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::string_view design_world_name = "brindlemoor-design-1492";

// Installs the click listener (once per document) and arms one pick; true.
std::string_view design_mode_script();

inline constexpr std::string_view design_mode_off_expression =
    "(() => { const state = globalThis.__brindlemoorDesignMode; if (!state) return false; state.active = false; "
    "state.clear(); return true; })()";
inline constexpr std::string_view design_clear_expression =
    "(() => { const state = globalThis.__brindlemoorDesignMode; if (!state) return false; state.clear(); return "
    "true; })()";
// The parked description, handed out once, or null.
inline constexpr std::string_view design_take_expression = "globalThis.__brindlemoorDesignMode?.take?.() ?? null";
// Evaluated awaiting its promise: the parked description as soon as there is
// one; null once the state is cleared or a newer wait takes the place of
// this one; false when the script is not armed, so nothing is to come.
inline constexpr std::string_view design_wait_expression =
    "(() => { const state = globalThis.__brindlemoorDesignMode; if (!state) return false; if (state.pending) return "
    "state.take(); if (!state.active) return false; state.wake(); return new Promise((resolve) => { state.waiter = "
    "() => resolve(state.take()); }); })()";

}  // namespace brindlemoor::browser
