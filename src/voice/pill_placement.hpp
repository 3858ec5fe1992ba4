#pragma once
// Where the collapsed dictation pill goes over the main window, and how its
// remembered position is written and read back.

#include "platform/window_shell/window_registry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::voice {

struct PillPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PillPosition&) const = default;
};

// The pill's size and margin in logical pixels.
inline constexpr double pill_width = 164;
inline constexpr double pill_height = 40;
inline constexpr double pill_margin = 16;

// The stored position clamped into the main window (cut to its monitor's work
// area), or, without one, centred 16 logical pixels above the bottom. When
// the window is smaller than the pill and its margins, the top-left limits win.
PillPosition place_pill(const platform::WindowGeometry& main, std::optional<PillPosition> stored);

// {"x":..,"y":..} without spaces.
std::string pill_position_text(PillPosition position);
// An object with the 32-bit integers `x` and `y`, or a two-element array;
// anything else is no position.
std::optional<PillPosition> read_pill_position(std::string_view text);

}  // namespace brindlemoor::voice
