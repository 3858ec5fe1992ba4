#include "platform/desktop/desktop_services.hpp"

#include "platform/desktop/command_line_clipboard.hpp"
#include "platform/desktop/dbus_notifier.hpp"
#include "platform/desktop/xdg_known_folders.hpp"
#include "platform/desktop/xdg_opener.hpp"
#include "platform/desktop/zenity_dialogs.hpp"

#include <mutex>

namespace brindlemoor::platform {
namespace {

std::mutex installed_mutex;
std::shared_ptr<const DesktopServices> installed;

}  // namespace

std::shared_ptr<DesktopServices> linux_desktop_services(WindowRegistry* windows) {
  auto services = std::make_shared<DesktopServices>();
  services->dialogs = std::make_shared<ZenityDialogs>();
  services->opener = std::make_shared<XdgOpener>();
  services->clipboard = std::make_shared<CommandLineClipboard>();
  services->notifier = std::make_shared<DbusNotifier>();
  services->folders = std::make_shared<XdgKnownFolders>();
  if (windows != nullptr) {
    services->windows = std::make_shared<RegistryWindows>(*windows);
  } else {
    services->windows = std::make_shared<NoWindows>();
  }
  return services;
}

std::shared_ptr<const DesktopServices> desktop_services() {
  std::lock_guard lock(installed_mutex);
  if (!installed) installed = linux_desktop_services();
  return installed;
}

void install_desktop_services(std::shared_ptr<const DesktopServices> services) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(services);
}

void stop_desktop_services() {
  std::shared_ptr<const DesktopServices> current;
  {
    std::lock_guard lock(installed_mutex);
    current = installed;
  }
  if (current && current->notifier) current->notifier->stop();
}

}  // namespace brindlemoor::platform
