#pragma once
// Stand-ins for the desktop facilities: each records what it was asked and
// answers what the test scripted. They are installed for the process for the
// length of a test.

#include "platform/desktop/desktop_services.hpp"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::testing {

inline platform::DesktopError fake_failure() { return {platform::DesktopFailure::failed, "scripted failure"}; }

class ScriptedDialogs : public platform::FileDialogs {
 public:
  platform::DialogOutcome save_file(const platform::SaveDialogOptions& options) override {
    saves.push_back(options);
    return next();
  }
  platform::DialogOutcome pick_folder() override {
    ++folder_picks;
    return next();
  }
  void answer_path(const std::filesystem::path& path) {
    answers.emplace_back(std::optional<platform::DialogChoice>(path));
  }
  void answer_url(const std::string& url) {
    answers.emplace_back(std::optional<platform::DialogChoice>(platform::ChosenUrl{url}));
  }
  void answer_cancel() { answers.emplace_back(std::optional<platform::DialogChoice>()); }
  void answer_failure() { answers.emplace_back(std::unexpected(fake_failure())); }

  std::deque<platform::DialogOutcome> answers;
  std::vector<platform::SaveDialogOptions> saves;
  int folder_picks = 0;

 private:
  platform::DialogOutcome next() {
    if (answers.empty()) return std::optional<platform::DialogChoice>();
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

class FakeOpener : public platform::SystemOpener {
 public:
  std::expected<void, platform::DesktopError> open(std::string_view target) override {
    opened.emplace_back(target);
    if (fails) return std::unexpected(fake_failure());
    return {};
  }
  std::vector<std::string> opened;
  bool fails = false;
};

class FakeClipboard : public platform::Clipboard {
 public:
  std::expected<void, platform::DesktopError> write_text(std::string_view text) override {
    texts.emplace_back(text);
    if (fails) return std::unexpected(fake_failure());
    return {};
  }
  std::vector<std::string> texts;
  bool fails = false;
};

class FakeNotifier : public platform::DesktopNotifier {
 public:
  std::expected<void, platform::DesktopError> show(const platform::DesktopNotification& notification,
                                                   platform::NotificationResponseHandler on_response) override {
    if (fails) return std::unexpected(fake_failure());
    shown.push_back(notification);
    handlers.push_back(std::move(on_response));
    return {};
  }
  std::vector<platform::DesktopNotification> shown;
  std::vector<platform::NotificationResponseHandler> handlers;
  bool fails = false;
};

class FakeFolders : public platform::KnownFolders {
 public:
  explicit FakeFolders(const std::filesystem::path& root)
      : data(root / "data"), cache(root / "cache"), executable(root / "bin"), temporary_folder(root / "tmp") {}
  platform::FolderOutcome user_data() const override { return data; }
  platform::FolderOutcome user_cache() const override { return cache; }
  platform::FolderOutcome executable_folder() const override { return executable; }
  platform::FolderOutcome temporary() const override { return temporary_folder; }

  std::filesystem::path data, cache, executable, temporary_folder;
};

class FakeWindows : public platform::DesktopWindows {
 public:
  bool exists(std::string_view label) const override { return label == "main" && main_exists; }
  std::expected<void, platform::DesktopError> allow_maximize(std::string_view) override {
    maximizable = true;
    return {};
  }
  std::expected<bool, platform::DesktopError> is_maximized(std::string_view) const override { return maximized; }
  std::expected<void, platform::DesktopError> maximize(std::string_view) override {
    ++maximize_calls;
    maximized = true;
    return {};
  }
  std::expected<void, platform::DesktopError> set_zoom(std::string_view label, double factor) override {
    if (zoom_fails) return std::unexpected(fake_failure());
    zooms.emplace_back(label, factor);
    return {};
  }
  bool main_exists = true;
  bool maximizable = false;
  bool maximized = false;
  int maximize_calls = 0;
  bool zoom_fails = false;
  std::vector<std::pair<std::string, double>> zooms;
};

// Every fake, installed as the process's desktop facilities while it lives.
struct InstalledDesktopFakes {
  explicit InstalledDesktopFakes(const std::filesystem::path& root) : folders(std::make_shared<FakeFolders>(root)) {
    auto services = std::make_shared<platform::DesktopServices>();
    services->dialogs = dialogs;
    services->opener = opener;
    services->clipboard = clipboard;
    services->notifier = notifier;
    services->folders = folders;
    services->windows = windows;
    platform::install_desktop_services(services);
  }
  ~InstalledDesktopFakes() { platform::install_desktop_services(nullptr); }
  InstalledDesktopFakes(const InstalledDesktopFakes&) = delete;
  InstalledDesktopFakes& operator=(const InstalledDesktopFakes&) = delete;

  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeFolders> folders;
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
};

}  // namespace brindlemoor::testing
