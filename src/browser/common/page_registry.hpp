#pragma once
// The one registry of the Chromium pages the program has open: the user's
// views beside the workspace, the agents' views the broker opens and the
// previews. Each page is one browser with a profile folder of its own,
// reached over DevTools, and the turn its commands take on it; a view's or a
// preview's record is its page with what is that record's own.
//
// One mutex guards the pages and the creations under way, and is never held
// while a browser is waited for: closing a page and every wait on its
// browser happen after the lock is let go.

#include "browser/common/browser_errors.hpp"
#include "browser/common/page_turn.hpp"
#include "platform/browser/browser_surface.hpp"
#include "support/threads/waitable_flag.hpp"

#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::browser {

enum class PageKind : std::uint8_t { user_view, agent_view, preview };

// Ids are unique within a family: the user's and the agents' views share
// theirs, the previews have ids of their own.
enum class PageFamily : std::uint8_t { views, previews };

struct PageKey {
  PageFamily family = PageFamily::views;
  std::string id;

  auto operator<=>(const PageKey&) const = default;
};

struct BrowserPage {
  explicit BrowserPage(PageKind page_kind) : kind(page_kind) {}

  const PageKind kind;
  std::shared_ptr<platform::BrowserSurface> surface;
  std::filesystem::path profile;
  // Orders the commands that wait on the page.
  PageTurn turn;
  // Set once the page leaves the registry; a wait on it ends with it.
  support::WaitableFlag closed;
};

struct PageRegistry {
  std::mutex mutex;
  std::map<PageKey, std::shared_ptr<BrowserPage>> pages;
  // Creations under way, each with its browser once started: they count
  // against their family's limit and hold their id, and the shutdown closes
  // their browsers and waits for them to end.
  std::map<PageKey, std::shared_ptr<platform::BrowserSurface>> starting;
  std::condition_variable creations_ended;
  bool stopping = false;
};

// What a new page's id has to meet: its family's limit (the pages and the
// creations under way), whether a page of the same id is replaced by it
// rather than in its way, and the failure while the id is being created.
struct PageSlotRule {
  std::size_t limit = 0;
  bool replaces = false;
  BrowserFailure id_starting = BrowserFailure::busy;
};

// A creation's hold on its id among those under way, released once it ends.
class PageCreation {
 public:
  static std::expected<PageCreation, BrowserFailure> reserve(std::shared_ptr<PageRegistry> registry, PageKey key,
                                                             const PageSlotRule& rule);

  PageCreation(PageCreation&& other) noexcept : registry_(std::move(other.registry_)), key_(std::move(other.key_)) {}
  PageCreation(const PageCreation&) = delete;
  PageCreation& operator=(const PageCreation&) = delete;
  PageCreation& operator=(PageCreation&&) = delete;
  ~PageCreation() { release(); }

  void release();

 private:
  PageCreation(std::shared_ptr<PageRegistry> registry, PageKey key)
      : registry_(std::move(registry)), key_(std::move(key)) {}

  std::shared_ptr<PageRegistry> registry_;
  PageKey key_;
};

// Hands a creation's started browser to a shutdown that comes meanwhile;
// false once the registry is stopping.
bool note_started_browser(PageRegistry& registry, const PageKey& key,
                          std::shared_ptr<platform::BrowserSurface> surface);

// Enters the page under `key`: the page of the same id it replaces, if any,
// for the caller to close; `shutdown` once the registry is stopping.
std::expected<std::shared_ptr<BrowserPage>, BrowserFailure> register_page(PageRegistry& registry, const PageKey& key,
                                                                          std::shared_ptr<BrowserPage> page);

std::shared_ptr<BrowserPage> find_page(PageRegistry& registry, const PageKey& key);

// Takes the page out of the registry, with how many pages of its family are
// left; no page when there was none.
struct TakenPage {
  std::shared_ptr<BrowserPage> page;
  std::size_t remaining = 0;
};
TakenPage take_page(PageRegistry& registry, const PageKey& key);

// The page answers nothing further: waits on it end, and its browser ends
// (which waits for it, so never under the registry's lock).
void close_page(BrowserPage& page);

// At exit: the registry makes no page any more, every page of `family` is
// taken out and closed, the started browsers of its creations under way are
// closed and those creations have ended before this returns. The pages it
// closed, for their profile folders.
std::vector<std::shared_ptr<BrowserPage>> shut_down_pages(PageRegistry& registry, PageFamily family);

// The pages of one family as a map keyed by id, for code that holds the
// registry's lock.
class PageFamilyView {
 public:
  PageFamilyView(PageRegistry& registry, PageFamily family) : registry_(registry), family_(family) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  std::shared_ptr<BrowserPage> find(std::string_view id) const;
  // In the order of their ids.
  std::vector<std::shared_ptr<BrowserPage>> list() const;

 private:
  PageRegistry& registry_;
  PageFamily family_;
};

}  // namespace brindlemoor::browser
