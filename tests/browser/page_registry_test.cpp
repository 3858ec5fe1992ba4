// The one registry of pages: the rules a new page's id meets, and the views
// and previews held side by side in it, each family shut down on its own.

#include "browser/common/page_registry.hpp"

#include "browser/browser_view_fakes.hpp"
#include "browser/previews/preview_lifecycle.hpp"
#include "browser/previews/preview_state.hpp"
#include "browser/views/browser_manager.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

TEST(PageRegistryTest, ANewPageMeetsItsFamilysLimitAndIds) {
  const PageKey view_a{PageFamily::views, "a"};
  const PageKey view_b{PageFamily::views, "b"};
  const PageKey preview_a{PageFamily::previews, "a"};
  const PageKey preview_b{PageFamily::previews, "b"};
  const PageSlotRule replacing{.limit = 2, .replaces = true, .id_starting = BrowserFailure::busy};
  const PageSlotRule keeping{.limit = 2, .replaces = false, .id_starting = BrowserFailure::id_conflict};
  const struct {
    const char* name;
    std::vector<PageKey> registered;
    std::vector<PageKey> starting;
    bool stopping;
    PageKey key;
    PageSlotRule rule;
    std::optional<BrowserFailure> refused;
  } cases[] = {
      {"pages and creations of the family count",
       {view_a},
       {view_b},
       false,
       {PageFamily::views, "c"},
       replacing,
       BrowserFailure::limit},
      {"another family's pages and ids are apart", {preview_a, preview_b}, {}, false, view_a, keeping, std::nullopt},
      {"the page it replaces does not count", {view_a, view_b}, {}, false, view_a, replacing, std::nullopt},
      {"a page of the id is in the way", {preview_a}, {}, false, preview_a, keeping, BrowserFailure::id_conflict},
      {"an id being created", {}, {view_a}, false, view_a, replacing, BrowserFailure::busy},
      {"an id being created, kept apart", {}, {preview_a}, false, preview_a, keeping, BrowserFailure::id_conflict},
      {"a stopping registry", {}, {}, true, view_a, replacing, BrowserFailure::shutdown},
  };
  for (const auto& c : cases) {
    const auto registry = std::make_shared<PageRegistry>();
    for (const auto& key : c.registered) {
      registry->pages[key] =
          std::make_shared<BrowserPage>(key.family == PageFamily::views ? PageKind::user_view : PageKind::preview);
    }
    for (const auto& key : c.starting) registry->starting[key] = nullptr;
    registry->stopping = c.stopping;

    auto creation = PageCreation::reserve(registry, c.key, c.rule);
    if (c.refused) {
      ASSERT_FALSE(creation) << c.name;
      EXPECT_EQ(creation.error(), *c.refused) << c.name;
      EXPECT_EQ(registry->starting.size(), c.starting.size()) << c.name;
      continue;
    }
    ASSERT_TRUE(creation) << c.name;
    EXPECT_TRUE(registry->starting.contains(c.key)) << c.name;
    creation->release();
    EXPECT_FALSE(registry->starting.contains(c.key)) << c.name;
  }
}

// A view and a preview of the same id are two pages of one registry; the
// previews' shutdown closes theirs alone and the registry makes no page after.
TEST(PageRegistryTest, ViewsAndPreviewsShareTheRegistryAndEachFamilyShutsDownItsOwn) {
  testing::TempDir data;
  testing::RecordingApp app;
  testing::StandInLauncher views_launched;
  const auto pages = std::make_shared<PageRegistry>();
  const auto manager =
      std::make_shared<BrowserManager>(app, data.path(), support::new_uuid_v4(), views_launched.launcher(), pages);
  PreviewState previews(
      app, [&]() -> std::expected<std::filesystem::path, std::string> { return data.path(); },
      [](platform::BrowserSurfaceOptions)
          -> std::expected<std::unique_ptr<platform::BrowserSurface>, platform::BrowserSurfaceError> {
        auto page = std::make_unique<testing::StandInSurface>();
        page->answer = [](std::string_view, const json&) -> std::expected<json, platform::DevToolsFailure> {
          const json state{{"url", "http://127.0.0.1:4000/"}, {"readyState", "complete"}};
          return json{{"result", {{"type", "string"}, {"value", state.dump()}}}};
        };
        return page;
      },
      pages);

  const auto id = support::new_uuid_v4();
  const auto id_text = support::to_string(id);
  ASSERT_TRUE(run_create_browser_view(manager, id_text, "about:blank"));
  ASSERT_TRUE(create_preview(previews, {.id = id_text, .url = "http://127.0.0.1:4000", .bounds = {0, 0, 100, 50}}));
  const auto view = registered_browser_view(*manager, id);
  ASSERT_TRUE(view);
  const auto preview = find_page(*pages, preview_key(id_text));
  ASSERT_TRUE(preview);
  {
    std::lock_guard lock(pages->mutex);
    EXPECT_EQ(pages->pages.size(), 2U);
  }

  shut_down_previews(previews);
  EXPECT_TRUE(static_cast<testing::StandInSurface&>(*preview->surface).closed);
  EXPECT_TRUE(preview->closed.load());
  EXPECT_FALSE(static_cast<testing::StandInSurface&>(*view->surface).closed);
  EXPECT_EQ(find_live_browser_view(*manager, id).value(), view);
  EXPECT_EQ(run_create_browser_view(manager, support::new_uuid_text(), "about:blank").error(),
            browser_error(BrowserFailure::shutdown));

  shut_down_browser_manager(*manager);
  EXPECT_TRUE(static_cast<testing::StandInSurface&>(*view->surface).closed);
  std::lock_guard lock(pages->mutex);
  EXPECT_TRUE(pages->pages.empty());
}

}  // namespace
}  // namespace brindlemoor::browser
