#include "platform/window_shell/window_registry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlemoor::platform {
namespace {

std::int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

std::int32_t midpoint_offset(std::int32_t outer, std::int32_t inner) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(outer) - inner) / 2);
}

}  // namespace

bool WindowRegistry::create(const WindowSpec& spec, WindowEventHandler on_event) {
  std::lock_guard lock(mutex_);
  if (windows_.contains(spec.label)) return false;
  const bool focused = spec.visible && spec.focus;
  if (focused) {
    for (auto& [label, window] : windows_) window.state.focused = false;
  }
  WindowState state{.url = spec.url,
                    .title = spec.title,
                    .visible = spec.visible,
                    .minimized = false,
                    .maximized = spec.maximized,
                    .focused = focused,
                    .zoom = 1.0,
                    .geometry = std::nullopt,
                    .always_on_top = spec.always_on_top,
                    .transparent = spec.transparent,
                    .decorations = spec.decorations,
                    .resizable = spec.resizable};
  if (spec.logical_size) {
    state.geometry = WindowGeometry{.inner = {.x = 0,
                                              .y = 0,
                                              .width = saturate(std::ceil(spec.logical_size->first)),
                                              .height = saturate(std::ceil(spec.logical_size->second))},
                                    .scale = 1.0,
                                    .work_area = std::nullopt};
  }
  windows_.emplace(spec.label, Entry{std::move(state), std::move(on_event)});
  return true;
}

bool WindowRegistry::destroy(std::string_view label) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    handler = std::move(it->second.on_event);
    windows_.erase(it);
  }
  if (handler) handler(WindowEvent{.kind = WindowEvent::Kind::destroyed});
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
  return it->second.state;
}

bool WindowRegistry::change(std::string_view label, const std::function<void(WindowState&)>& apply) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  apply(it->second.state);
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
  for (auto& [other, window] : windows_) window.state.focused = false;
  it->second.state.focused = true;
  return true;
}

bool WindowRegistry::report_geometry(std::string_view label, const WindowGeometry& geometry) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    auto& known = it->second.state.geometry;
    const bool moved = !known || known->inner.x != geometry.inner.x || known->inner.y != geometry.inner.y;
    known = geometry;
    if (moved) handler = it->second.on_event;
  }
  if (handler) handler(WindowEvent{.kind = WindowEvent::Kind::moved, .x = geometry.inner.x, .y = geometry.inner.y});
  return true;
}

bool WindowRegistry::set_position(std::string_view label, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.state.geometry) return false;
  it->second.state.geometry->inner.x = x;
  it->second.state.geometry->inner.y = y;
  return true;
}

bool WindowRegistry::set_logical_size(std::string_view label, double width, double height) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  auto& geometry = it->second.state.geometry;
  if (!geometry) geometry.emplace();
  geometry->inner.width = saturate(std::ceil(width * geometry->scale));
  geometry->inner.height = saturate(std::ceil(height * geometry->scale));
  return true;
}

bool WindowRegistry::center(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.state.geometry) return false;
  auto& geometry = *it->second.state.geometry;
  if (!geometry.work_area) return true;
  const PhysicalRect& area = *geometry.work_area;
  geometry.inner.x = saturate(static_cast<double>(area.x) + midpoint_offset(area.width, geometry.inner.width));
  geometry.inner.y = saturate(static_cast<double>(area.y) + midpoint_offset(area.height, geometry.inner.height));
  return true;
}

}  // namespace brindlemoor::platform
