#pragma once
// The tray icon the shell keeps in place of one in a notification area: its
// menu is served to the front end, which can choose an item or click the
// icon through the shell.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::platform {

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct TrayIconEvent {
  MouseButton button = MouseButton::left;
  MouseButtonState state = MouseButtonState::up;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  // Both run on the window thread.
  std::function<void(std::string_view item_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

}  // namespace brindlemoor::platform
