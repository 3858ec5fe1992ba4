#pragma once
// The windows the shell keeps. Here a window is state, not a frame on the
// screen: its page is whatever browser tab opened the shell's address, and
// visibility, minimising and maximising are what the shell reports back.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

struct WindowSpec {
  std::string label;  // "main", "dictation"
  std::string url;    // the page, e.g. "index.html"
  std::string title;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
};

struct WindowState {
  std::string url;
  std::string title;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  double zoom = 1.0;  // the page's zoom factor, which the page applies itself
};

// Safe to use from any thread. Every operation on a label that has no window
// returns false (or nothing) and changes nothing.
class WindowRegistry {
 public:
  // False when a window with this label exists already.
  bool create(const WindowSpec& spec);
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

 private:
  bool change(std::string_view label, const std::function<void(WindowState&)>& apply);

  mutable std::mutex mutex_;
  std::map<std::string, WindowState, std::less<>> windows_;
};

}  // namespace brindlemoor::platform
