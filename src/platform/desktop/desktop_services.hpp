#pragma once
// The desktop facilities that commands reach: dialogs, the opener, the
// clipboard, notifications, the known folders and the windows. One set is
// installed for the whole process; until one is, the Linux set serves,
// without windows.

#include "platform/desktop/clipboard.hpp"
#include "platform/desktop/desktop_notifier.hpp"
#include "platform/desktop/desktop_windows.hpp"
#include "platform/desktop/file_dialogs.hpp"
#include "platform/desktop/known_folders.hpp"
#include "platform/desktop/system_opener.hpp"

#include <memory>

namespace brindlemoor::platform {

class WindowRegistry;

struct DesktopServices {
  std::shared_ptr<FileDialogs> dialogs;
  std::shared_ptr<SystemOpener> opener;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<DesktopNotifier> notifier;
  std::shared_ptr<KnownFolders> folders;
  std::shared_ptr<DesktopWindows> windows;
};

// zenity, xdg-open, wl-copy/xclip, the session bus's notification service and
// the XDG folders; the windows of `windows`, or none without a registry.
std::shared_ptr<DesktopServices> linux_desktop_services(WindowRegistry* windows = nullptr);

// The installed set, else the Linux set made on first use.
std::shared_ptr<const DesktopServices> desktop_services();

// Replaces the set for every later call; null goes back to the Linux set.
void install_desktop_services(std::shared_ptr<const DesktopServices> services);

// Stops the installed set's notifier (its listening thread and connection);
// part of the application's shutdown.
void stop_desktop_services();

}  // namespace brindlemoor::platform
