#pragma once
// The browser views: the user's views beside the workspace and the agents'
// views that the broker opens, each a page of the one page registry with the
// view's own state. The manager creates a view step by step (profile folder
// and marker, browser, handlers, permission policy, registration, readiness,
// first address), removes views and has their profile folders deleted.
//
// Operations run on the caller's thread (a blocking-pool job, a broker
// thread), and the refresh after a page load on the blocking pool. Work that
// outlasts a call, the removal of a profile folder and a Design Mode poll,
// runs on threads of the manager's own, which shut_down_browser_manager stops
// and joins. No lock is held while a browser is waited for: the registry's
// lock guards the pages and the creations under way, a view's state and
// bounds locks only what they name, and a view's turn orders the waits on
// its page.

#include "browser/common/devtools_command.hpp"
#include "browser/common/page_registry.hpp"
#include "browser/views/agent_browser_context.hpp"
#include "browser/views/browser_view_state.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_error.hpp"
#include "platform/browser/browser_surface.hpp"
#include "support/random/uuid.hpp"
#include "support/threads/owned_threads.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::browser {

inline constexpr std::size_t max_browser_views = 16;
inline constexpr std::string_view browser_view_state_event = "brindlemoor://browser-view-state";
inline constexpr int agent_host_width = 1280;
inline constexpr int agent_host_height = 800;

// Where the front end last placed a view, in whole logical pixels. While a
// placement is being applied, and after one failed, the visibility is
// unknown, so that the next request applies again even with equal values.
enum class HeldVisibility : std::uint8_t { hidden, shown, unknown };
struct HeldBrowserBounds {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
  HeldVisibility visible = HeldVisibility::hidden;

  bool operator==(const HeldBrowserBounds&) const = default;
};

struct BrowserView : BrowserPage {
  explicit BrowserView(bool agent_view) : BrowserPage(agent_view ? PageKind::agent_view : PageKind::user_view) {}

  bool agent() const { return kind == PageKind::agent_view; }

  support::Uuid id;
  std::optional<AgentBrowserContext> agent_context;
  // Which start of the browser the view belongs to, so that a replaced
  // view's late events never touch its successor.
  std::uint64_t serial = 0;

  std::mutex state_mutex;
  BrowserViewState state;
  // Design Mode: a selection poll ends once the generation differs from the
  // one it was started for, or once a newer poll of the view has started
  // (after a page load the older one's page world is gone).
  std::atomic<std::uint64_t> design_generation{0};
  std::atomic<std::uint64_t> design_polls{0};

  std::mutex bounds_mutex;
  HeldBrowserBounds bounds;
};

struct BrowserManager : std::enable_shared_from_this<BrowserManager> {
  static constexpr std::string_view managed_name = "BrowserManager";

  // `owner_id` names this run of the application in profile folder names and
  // markers: the run id the profile clean-up task is given, so that it finds
  // the folders a crashed run left. The views are pages of `registry`, which
  // the previews share.
  BrowserManager(ipc::AppHandle& application, std::filesystem::path data, support::Uuid owner,
                 platform::BrowserSurfaceLauncher launch,
                 std::shared_ptr<PageRegistry> registry = std::make_shared<PageRegistry>())
      : app(application),
        data_folder(std::move(data)),
        owner_id(owner),
        launcher(std::move(launch)),
        pages(std::move(registry)) {}

  std::filesystem::path profiles_folder() const { return data_folder / "browser-profiles"; }

  ipc::AppHandle& app;
  const std::filesystem::path data_folder;
  const support::Uuid owner_id;
  const platform::BrowserSurfaceLauncher launcher;
  std::atomic<std::uint64_t> next_serial{1};

  const std::shared_ptr<PageRegistry> pages;
  // The views among the pages, under the registry's lock.
  PageFamilyView views{*pages, PageFamily::views};
  std::mutex removal_mutex;
  std::vector<std::filesystem::path> awaiting_removal;
  std::atomic<bool> shutting_down{false};
  // Last, so that its threads are joined before anything they use goes.
  support::OwnedThreads background;
};

// A view's key among the pages.
PageKey browser_view_key(const support::Uuid& id);

// A creation under way: its id is among those being created until the
// reservation is released or dropped.
class BrowserViewReservation {
 public:
  explicit BrowserViewReservation(PageCreation creation) : creation_(std::move(creation)) {}

  void release_browser_view_slot() { creation_.release(); }

 private:
  PageCreation creation_;
};

// The body of the user's create command: checks the id and the address,
// reserves a slot, replaces a user view of the same id and creates the view.
std::expected<BrowserViewState, ipc::CommandError> run_create_browser_view(
    const std::shared_ptr<BrowserManager>& manager, std::string_view id, std::string_view url);

// Counts the views (the id's own aside) and the pending creations against
// the limit, then refuses an id already being created.
std::expected<BrowserViewReservation, ipc::CommandError> reserve_browser_view_slot(
    const std::shared_ptr<BrowserManager>& manager, const support::Uuid& id);

// Creates and registers a view, waits until its page is ready and starts
// loading `url` (a checked address). Agent views carry the agent's context,
// are never announced to the front end and keep to the agent URL rule.
std::expected<BrowserViewState, ipc::CommandError> create_browser_view(
    const std::shared_ptr<BrowserManager>& manager, const support::Uuid& id, const std::string& url, bool agent,
    std::optional<AgentBrowserContext> agent_context);

// Takes the view out, closes its browser and has its profile removed; an id
// without a view is no error.
std::expected<void, ipc::CommandError> remove_browser_view(BrowserManager& manager, const support::Uuid& id);

// The view of the id, closed or not; none when there is no view.
std::shared_ptr<BrowserView> registered_browser_view(BrowserManager& manager, const support::Uuid& id);
std::expected<std::shared_ptr<BrowserView>, ipc::CommandError> find_live_browser_view(BrowserManager& manager,
                                                                                      const support::Uuid& id);
// As above; an agent's view is not found either: the front end reaches only its own.
std::expected<std::shared_ptr<BrowserView>, ipc::CommandError> find_user_browser_view(BrowserManager& manager,
                                                                                      const support::Uuid& id);
// The same for an id as the front end writes it: not a version-4 UUID is
// `invalid_identifier`, before any lookup.
std::expected<std::shared_ptr<BrowserView>, ipc::CommandError> find_user_browser_view(BrowserManager& manager,
                                                                                      std::string_view id);
std::expected<BrowserViewState, ipc::CommandError> browser_view_state_snapshot(BrowserManager& manager,
                                                                               const support::Uuid& id);

// The destroy command's operation: an agent's view is not the front end's to destroy.
std::expected<void, ipc::CommandError> destroy_browser_view_by_id(BrowserManager& manager, std::string_view id);

// Where a page stands in its history: how many entries were read (at most
// 100) and the current index; none when the answer is not usable.
struct HistoryPosition {
  std::size_t entries = 0;
  std::int64_t index = -1;
};
std::optional<HistoryPosition> read_navigation_history(const nlohmann::json& answer);

// Reads title, address, loading and history from the page into the view's
// state; the failure of the title/address evaluation, if any.
std::optional<DevToolsErrorKind> refresh_navigation_state(BrowserView& view);

// Sends a live user view's state to the window "main".
void emit_browser_view_state(BrowserManager& manager, BrowserView& view);

// Records the folder as awaiting removal and removes it on a thread of the
// manager's; once the manager has stopped, on the caller's.
void schedule_browser_profile_removal(BrowserManager& manager, const std::filesystem::path& profile);
// That thread's body: the folder leaves the awaiting set once it is gone.
void finish_profile_cleanup(const std::weak_ptr<BrowserManager>& manager, const std::filesystem::path& profile,
                            const support::Uuid& owner_id);
std::size_t profiles_awaiting_removal(BrowserManager& manager);

// At exit: no view is created any more, every browser is closed, the
// manager's threads are joined and every profile folder awaiting removal is
// removed before this returns.
void shut_down_browser_manager(BrowserManager& manager);

}  // namespace brindlemoor::browser
