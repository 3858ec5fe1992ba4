#include "ipc/app_handle.hpp"

#include <utility>

namespace brindlemoor::ipc {
namespace {

constexpr platform::WindowGeometry unreported_main_window{
    .inner = {.x = 0, .y = 0, .width = 1280, .height = 800}, .scale = 1.0, .work_area = std::nullopt};

}  // namespace

bool AppHandle::create_window(const platform::WindowSpec& spec, platform::WindowEventHandler on_event) {
  auto* windows = window_registry();
  return windows != nullptr && windows->create(spec, std::move(on_event));
}

bool AppHandle::destroy_window(std::string_view label) {
  auto* windows = window_registry();
  return windows != nullptr && windows->destroy(label);
}

std::optional<platform::WindowGeometry> AppHandle::window_geometry(std::string_view label) const {
  auto* windows = window_registry();
  if (windows == nullptr) return std::nullopt;
  auto state = windows->state(label);
  if (!state) return std::nullopt;
  if (state->geometry) return state->geometry;
  if (label == "main") return unreported_main_window;
  return std::nullopt;
}

bool AppHandle::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  auto* windows = window_registry();
  return windows != nullptr && windows->set_position(label, x, y);
}

bool AppHandle::resize_window(std::string_view label, double logical_width, double logical_height) {
  auto* windows = window_registry();
  return windows != nullptr && windows->set_logical_size(label, logical_width, logical_height);
}

bool AppHandle::center_window(std::string_view label) {
  auto* windows = window_registry();
  return windows != nullptr && windows->center(label);
}

bool AppHandle::focus_window(std::string_view label) {
  auto* windows = window_registry();
  return windows != nullptr && windows->set_focus(label);
}

bool AppHandle::is_window_minimized(std::string_view label) const {
  auto* windows = window_registry();
  if (windows == nullptr) return false;
  auto state = windows->state(label);
  return state && state->minimized;
}

bool AppHandle::unminimize_window(std::string_view label) {
  auto* windows = window_registry();
  return windows != nullptr && windows->unminimize(label);
}

}  // namespace brindlemoor::ipc
