#include "browser/common/page_registry.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brindlemoor::browser {
namespace {

// The entries of one family: the keys sort by family first.
template <class Map>
auto family_range(Map& map, PageFamily family) {
  return std::pair(map.lower_bound(PageKey{family, {}}),
                   std::find_if(map.lower_bound(PageKey{family, {}}), map.end(),
                                [family](const auto& entry) { return entry.first.family != family; }));
}

template <class Map>
std::size_t family_count(Map& map, PageFamily family) {
  const auto [first, last] = family_range(map, family);
  return static_cast<std::size_t>(std::distance(first, last));
}

}  // namespace

std::expected<PageCreation, BrowserFailure> PageCreation::reserve(std::shared_ptr<PageRegistry> registry, PageKey key,
                                                                  const PageSlotRule& rule) {
  {
    std::lock_guard lock(registry->mutex);
    if (registry->stopping) return std::unexpected(BrowserFailure::shutdown);
    const bool registered = registry->pages.contains(key);
    std::size_t count = family_count(registry->pages, key.family) + family_count(registry->starting, key.family);
    if (registered && rule.replaces) --count;
    if (count >= rule.limit) return std::unexpected(BrowserFailure::limit);
    if (registry->starting.contains(key)) return std::unexpected(rule.id_starting);
    if (registered && !rule.replaces) return std::unexpected(BrowserFailure::id_conflict);
    registry->starting.emplace(key, nullptr);
  }
  return PageCreation(std::move(registry), std::move(key));
}

void PageCreation::release() {
  const auto registry = std::exchange(registry_, nullptr);
  if (!registry) return;
  {
    std::lock_guard lock(registry->mutex);
    registry->starting.erase(key_);
  }
  registry->creations_ended.notify_all();
}

bool note_started_browser(PageRegistry& registry, const PageKey& key,
                          std::shared_ptr<platform::BrowserSurface> surface) {
  std::lock_guard lock(registry.mutex);
  if (const auto found = registry.starting.find(key); found != registry.starting.end()) {
    found->second = std::move(surface);
  }
  return !registry.stopping;
}

std::expected<std::shared_ptr<BrowserPage>, BrowserFailure> register_page(PageRegistry& registry, const PageKey& key,
                                                                          std::shared_ptr<BrowserPage> page) {
  std::lock_guard lock(registry.mutex);
  if (registry.stopping) return std::unexpected(BrowserFailure::shutdown);
  return std::exchange(registry.pages[key], std::move(page));
}

std::shared_ptr<BrowserPage> find_page(PageRegistry& registry, const PageKey& key) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.pages.find(key);
  return found == registry.pages.end() ? nullptr : found->second;
}

TakenPage take_page(PageRegistry& registry, const PageKey& key) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.pages.find(key);
  if (found == registry.pages.end()) return {nullptr, family_count(registry.pages, key.family)};
  TakenPage taken{std::move(found->second), 0};
  registry.pages.erase(found);
  taken.remaining = family_count(registry.pages, key.family);
  return taken;
}

void close_page(BrowserPage& page) {
  page.closed.store(true);
  page.turn.close();
  if (page.surface) page.surface->close();
}

std::vector<std::shared_ptr<BrowserPage>> shut_down_pages(PageRegistry& registry, PageFamily family) {
  std::vector<std::shared_ptr<BrowserPage>> closed;
  std::vector<std::shared_ptr<platform::BrowserSurface>> starting;
  {
    std::lock_guard lock(registry.mutex);
    registry.stopping = true;
    auto [first, last] = family_range(registry.pages, family);
    for (auto entry = first; entry != last; ++entry) closed.push_back(std::move(entry->second));
    registry.pages.erase(first, last);
    const auto [begin, end] = family_range(registry.starting, family);
    for (auto entry = begin; entry != end; ++entry) {
      if (entry->second) starting.push_back(entry->second);
    }
  }
  for (const auto& page : closed) close_page(*page);
  // A creation under way fails at its next step once its browser is closed;
  // one whose browser is still starting closes it itself once started.
  for (const auto& surface : starting) surface->close();
  std::unique_lock lock(registry.mutex);
  registry.creations_ended.wait(lock, [&] { return family_count(registry.starting, family) == 0; });
  return closed;
}

std::size_t PageFamilyView::size() const { return family_count(registry_.pages, family_); }

std::shared_ptr<BrowserPage> PageFamilyView::find(std::string_view id) const {
  const auto found = registry_.pages.find(PageKey{family_, std::string(id)});
  return found == registry_.pages.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<BrowserPage>> PageFamilyView::list() const {
  std::vector<std::shared_ptr<BrowserPage>> pages;
  const auto [first, last] = family_range(registry_.pages, family_);
  for (auto entry = first; entry != last; ++entry) pages.push_back(entry->second);
  return pages;
}

}  // namespace brindlemoor::browser
