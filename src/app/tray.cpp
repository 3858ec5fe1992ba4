// The tray icon and its menu, which bring the main window back and end the application.

#include "app/startup/desktop_application.hpp"

namespace brindlemoor::app {

std::expected<void, std::string> DesktopApplication::create_tray() {
  return host_->create_tray(platform::TraySpec{
      "brindlemoor-main",
      "Brindlemoor \u2014 routines and agent work",
      {{"brindlemoor-open", "Open Brindlemoor", true}, {"brindlemoor-quit", "Quit Brindlemoor", true}},
      [this](std::string_view item) { handle_tray_menu_event(item); },
      [this](const platform::TrayIconEvent& event) { handle_tray_icon_event(event); }});
}

void DesktopApplication::handle_tray_menu_event(std::string_view item_id) {
  if (item_id == "brindlemoor-open") {
    show_main_window();
  } else if (item_id == "brindlemoor-quit") {
    quit_application();
  }
}

void DesktopApplication::handle_tray_icon_event(const platform::TrayIconEvent& event) {
  if (event.button == platform::MouseButton::left && event.state == platform::MouseButtonState::up) {
    show_main_window();
  }
}

void DesktopApplication::show_main_window() {
  if (has_window("main")) show_window("main");
}

void DesktopApplication::quit_application() { request_exit(0); }

}  // namespace brindlemoor::app
