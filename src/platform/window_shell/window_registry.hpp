#pragma once
// The windows the shell keeps. Here a window is state, not a frame on the
// screen: its page is whatever browser tab opened the shell's address, and
// visibility, minimising and maximising are what the shell reports back.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindlemoor::platform {

struct WindowSpec {
  std::string label;  // "main", "dictation"
  std::string url;    // the page, e.g. "index.html"
  std::string title;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  // The inner size in logical pixels; none keeps what the page reports.
  std::optional<std::pair<double, double>> logical_size = std::nullopt;
  // Frame styles a desktop window manager would apply. A page in a browser
  // has no counterpart, so they are kept as state only.
  bool always_on_top = false;
  bool transparent = false;
  bool decorations = true;
  bool resizable = true;
};

// A rectangle in physical pixels; sums saturate where they are used.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Where a window is, as its page last reported it (or as the shell last
// placed it): inner rectangle, scale factor and the work area of its
// monitor, the part not covered by task bars.
struct WindowGeometry {
  PhysicalRect inner;
  double scale = 1.0;
  std::optional<PhysicalRect> work_area = std::nullopt;
};

// The window events a window's owner hears of: a move its page reported,
// and the window's destruction.
struct WindowEvent {
  enum class Kind : std::uint8_t { moved, destroyed };
  Kind kind = Kind::moved;
  std::int32_t x = 0;  // for `moved`: the new inner position
  std::int32_t y = 0;
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

struct WindowState {
  std::string url;
  std::string title;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  double zoom = 1.0;  // the page's zoom factor, which the page applies itself
  // None until the page reports it or the shell places the window.
  std::optional<WindowGeometry> geometry = std::nullopt;
  bool always_on_top = false;
  bool transparent = false;
  bool decorations = true;
  bool resizable = true;
};

// Safe to use from any thread. Every operation on a label that has no window
// returns false (or nothing) and changes nothing. Event handlers run on the
// thread that caused the event, outside the registry's lock, so they may use
// the registry themselves.
class WindowRegistry {
 public:
  // False when a window with this label exists already. The handler hears
  // the window's moves and its destruction.
  bool create(const WindowSpec& spec, WindowEventHandler on_event = {});
  bool destroy(std::string_view label);
  bool exists(std::string_view label) const;
  std::optional<WindowState> state(std::string_view label) const;

  bool show(std::string_view label);
  bool hide(std::string_view label);
  bool minimize(std::string_view label);
  bool unminimize(std::string_view label);
  bool toggle_maximize(std::string_view label);
  bool maximize(std::string_view label);
  bool set_zoom(std::string_view label, double factor);
  // Focuses this window and takes the focus from every other.
  bool set_focus(std::string_view label);

  // What the window's page last reported; a change of position is a move
  // and reaches the window's handler.
  bool report_geometry(std::string_view label, const WindowGeometry& geometry);
  // Placing by the shell itself, in physical pixels: no move event, as the
  // page has not moved yet. False without a known geometry to change.
  bool set_position(std::string_view label, std::int32_t x, std::int32_t y);
  // The inner size in logical pixels, scaled by the window's factor.
  bool set_logical_size(std::string_view label, double width, double height);
  // Centres the window on its monitor's work area; with no monitor known
  // the window stays where it is.
  bool center(std::string_view label);

 private:
  struct Entry {
    WindowState state;
    WindowEventHandler on_event;
  };
  bool change(std::string_view label, const std::function<void(WindowState&)>& apply);

  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace brindlemoor::platform
