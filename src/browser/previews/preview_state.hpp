#pragma once
// The preview windows: pages the front end places over part of the main
// window, as a rule on a development server. Each preview is a page of the
// one page registry, a browser with a profile folder of its own, with the
// preview's record. Nothing of it is persisted.
//
// The registry's mutex is never held while a browser is waited for: a
// command takes what it needs under it, waits on the page without it and
// looks again before it writes what it learnt.

#include "browser/common/browser_errors.hpp"
#include "browser/common/page_registry.hpp"
#include "ipc/app_handle.hpp"
#include "platform/browser/browser_surface.hpp"
#include "support/threads/owned_threads.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::size_t max_previews = 16;

// A rectangle in logical pixels, as the front end sent it.
struct PreviewBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The same rectangle in physical pixels, as the page is given it.
struct PhysicalBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

struct PreviewRecord {
  std::string id;
  // The address as the page reported it when it was last found ready.
  std::string url;
  PreviewBounds bounds;
  PhysicalBounds physical_bounds;
  double scale = 1;
  bool visible = true;
  // What held when the preview was made: its browser ran, the DevTools
  // connection reached its page, and every permission prompt is denied.
  // The front end reads them as "controllerReady", "coreWebViewReady" and
  // "permissionHandlerReady".
  bool browser_started = false;
  bool page_attached = false;
  bool permission_policy_confirmed = false;
  std::optional<std::uint16_t> debug_port;
  std::optional<std::string> ready_state;
  // The browser and profile folder of the preview's page, as they were when
  // it was made, for the commands that wait on it with a copy of the record;
  // the page owns them and closes them.
  std::shared_ptr<platform::BrowserSurface> webview;
  std::filesystem::path profile;
};

struct PreviewBrowserPage : BrowserPage {
  PreviewBrowserPage() : BrowserPage(PageKind::preview) {}

  PreviewRecord record;
};

PageKey preview_key(std::string_view id);

// The previews' records among the pages, under the registry's lock.
class PreviewRecords : public PageFamilyView {
 public:
  explicit PreviewRecords(PageRegistry& registry) : PageFamilyView(registry, PageFamily::previews) {}

  // Throws std::out_of_range when there is no preview `id`, as a map would.
  PreviewRecord& at(std::string_view id) const;
};

struct PreviewState {
  static constexpr std::string_view managed_name = "PreviewState";

  // The folder the profiles' base folder lies in, or the reason it is unknown.
  using LocalDataFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

  // The previews are pages of `registry`, which the browser views share.
  PreviewState(ipc::AppHandle& application, LocalDataFolder local_data, platform::BrowserSurfaceLauncher launch,
               std::shared_ptr<PageRegistry> registry = std::make_shared<PageRegistry>())
      : app(application),
        local_data_folder(std::move(local_data)),
        launcher(std::move(launch)),
        pages(std::move(registry)) {}

  ipc::AppHandle& app;
  const LocalDataFolder local_data_folder;
  const platform::BrowserSurfaceLauncher launcher;

  const std::shared_ptr<PageRegistry> pages;
  // The registry's lock, and the previews as a map under it.
  std::mutex& mutex = pages->mutex;
  PreviewRecords previews{*pages};
  // The removals of closed previews' folders; last, so that they are joined
  // before anything else goes.
  support::OwnedThreads background;
};

// The failure of a preview step: its text, which the command answers as is.
inline std::unexpected<std::string> preview_error(std::string text) { return std::unexpected(std::move(text)); }

// A copy of the preview `id` taken under the registry's lock, whose browser
// can then be waited on without it, with the preview's turn once the
// commands before have had theirs; "unknown preview id" for a preview that
// is not there or is closed meanwhile. The page is held as long as its turn.
struct PreviewInTurn {
  PreviewRecord record;
  std::shared_ptr<BrowserPage> page;
  PageTurn::Held turn;
};
std::expected<PreviewInTurn, std::string> take_preview_turn(PreviewState& state, const std::string& id);

// Runs `change` on the preview `id` under the registry's lock, provided it
// still shows the browser `webview` that was waited on; what `change`
// answers, or "unknown preview id" for a preview closed or replaced meanwhile.
template <class Change>
auto change_preview_record(PreviewState& state, const std::string& id, const platform::BrowserSurface* webview,
                           Change change)
    -> std::expected<decltype(change(std::declval<PreviewRecord&>())), std::string> {
  const std::lock_guard lock(state.mutex);
  const auto page = state.previews.find(id);
  if (!page || page->surface.get() != webview) return preview_error(preview_failure_text(BrowserFailure::not_found));
  return change(static_cast<PreviewBrowserPage&>(*page).record);
}

// Each side times the scale, rounded half away from zero; the corner is
// kept within 32-bit signed numbers, the size at least 1 pixel.
PhysicalBounds physical_preview_bounds(const PreviewBounds& bounds, double scale);

// The record's JSON form: its members in a fixed order.
nlohmann::ordered_json serialize_preview_record(const PreviewRecord& record);

// {"previews":[…],"count":n}: every preview's summary, copied under the
// registry's lock; a number that is not finite is written as null.
nlohmann::ordered_json list_previews(PreviewState& state);

}  // namespace brindlemoor::browser
