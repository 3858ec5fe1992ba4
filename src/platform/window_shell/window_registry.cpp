#include "platform/window_shell/window_registry.hpp"

namespace brindlemoor::platform {

bool WindowRegistry::create(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  if (windows_.contains(spec.label)) return false;
  const bool focused = spec.visible && spec.focus;
  if (focused) {
    for (auto& [label, window] : windows_) window.focused = false;
  }
  windows_.emplace(spec.label, WindowState{.url = spec.url,
                                           .title = spec.title,
                                           .visible = spec.visible,
                                           .minimized = false,
                                           .maximized = spec.maximized,
                                           .focused = focused});
  return true;
}

bool WindowRegistry::destroy(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  windows_.erase(it);
  return true;
}

bool WindowRegistry::exists(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::optional<WindowState> WindowRegistry::state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

bool WindowRegistry::change(std::string_view label, const std::function<void(WindowState&)>& apply) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  apply(it->second);
  return true;
}

bool WindowRegistry::show(std::string_view label) {
  return change(label, [](WindowState& w) { w.visible = true; });
}

bool WindowRegistry::hide(std::string_view label) {
  return change(label, [](WindowState& w) {
    w.visible = false;
    w.focused = false;
  });
}

bool WindowRegistry::minimize(std::string_view label) {
  return change(label, [](WindowState& w) {
    w.minimized = true;
    w.focused = false;
  });
}

bool WindowRegistry::unminimize(std::string_view label) {
  return change(label, [](WindowState& w) { w.minimized = false; });
}

bool WindowRegistry::toggle_maximize(std::string_view label) {
  return change(label, [](WindowState& w) { w.maximized = !w.maximized; });
}

bool WindowRegistry::maximize(std::string_view label) {
  return change(label, [](WindowState& w) { w.maximized = true; });
}

bool WindowRegistry::set_zoom(std::string_view label, double factor) {
  return change(label, [factor](WindowState& w) { w.zoom = factor; });
}

bool WindowRegistry::set_focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  for (auto& [other, window] : windows_) window.focused = false;
  it->second.focused = true;
  return true;
}

}  // namespace brindlemoor::platform
