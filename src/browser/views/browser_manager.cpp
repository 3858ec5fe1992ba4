#include "browser/views/browser_manager.hpp"

#include "browser/common/page_ready_script.hpp"
#include "browser/design_mode/design_selection_poll.hpp"
#include "browser/views/agent_console_script.hpp"
#include "browser/views/agent_url_rule.hpp"
#include "browser/common/browser_errors.hpp"
#include "browser/common/browser_profiles.hpp"
#include "browser/views/browser_url_check.hpp"
#include "platform/desktop/web_url.hpp"
#include "support/text/path_components.hpp"
#include "support/threads/runtime.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using ipc::CommandError;

constexpr std::chrono::seconds permission_policy_wait{2};
constexpr std::chrono::seconds readiness_wait{2};
constexpr std::size_t max_history_entries = 100;

std::unexpected<CommandError> failed(CommandError error) { return std::unexpected(std::move(error)); }
std::unexpected<CommandError> native(std::string_view sentence) { return failed(browser_native_error(sentence)); }

fs::path new_profile_folder(const BrowserManager& manager, bool agent) {
  return manager.profiles_folder() / new_profile_folder_name(manager.owner_id, agent);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  return support::is_same_or_below(a, b) && support::is_same_or_below(b, a);
}

std::shared_ptr<BrowserView> registered_view(BrowserManager& manager, const support::Uuid& id, std::uint64_t serial) {
  auto view = registered_browser_view(manager, id);
  if (!view || view->serial != serial || view->closed.load()) return nullptr;
  return view;
}

// The page-load handlers hold the manager weakly and find their view anew
// each time: a view that is gone, or replaced, is left alone.
void on_load_started(const std::weak_ptr<BrowserManager>& weak, const support::Uuid& id, std::uint64_t serial,
                     std::string_view url) {
  const auto manager = weak.lock();
  if (!manager) return;
  const auto view = registered_view(*manager, id, serial);
  if (!view || view->agent()) return;
  {
    std::lock_guard lock(view->state_mutex);
    view->state.loading = true;
    view->state.error.reset();
    if (check_browser_url(url)) view->state.url = std::string(url);
  }
  emit_browser_view_state(*manager, *view);
}

void on_load_finished(const std::weak_ptr<BrowserManager>& weak, const support::Uuid& id, std::uint64_t serial) {
  const auto manager = weak.lock();
  if (!manager || manager->shutting_down.load()) return;
  // The refresh waits for the page's answers, which the connection's reader
  // (this caller) delivers: it runs on the blocking pool.
  manager->app.runtime().blocking().submit({.run = [weak, id, serial] {
    const auto held = weak.lock();
    if (!held) return;
    const auto view = registered_view(*held, id, serial);
    if (!view) return;
    restore_design_mode(*held, view);
  }});
}

bool navigation_allowed(bool agent, const std::optional<AgentBrowserContext>& context, std::string_view url) {
  if (!agent) return check_browser_url(url).has_value();
  return context && check_agent_browser_url(url, *context).has_value();
}

platform::BrowserSurfaceOptions surface_options(const std::shared_ptr<BrowserManager>& manager, const fs::path& profile,
                                                const support::Uuid& id, std::uint64_t serial, bool agent,
                                                const std::optional<AgentBrowserContext>& context) {
  platform::BrowserSurfaceOptions options;
  options.profile = profile;
  options.width = agent_host_width;
  options.height = agent_host_height;
  if (agent) options.top_frame_script = std::string(agent_console_capture_script());
  options.allow_navigation = [agent, context](std::string_view url) { return navigation_allowed(agent, context, url); };
  const std::weak_ptr<BrowserManager> weak = manager;
  options.on_load_started = [weak, id, serial](std::string_view url) { on_load_started(weak, id, serial, url); };
  options.on_load_finished = [weak, id, serial] { on_load_finished(weak, id, serial); };
  return options;
}

// Until the page reads "interactive" or "complete", or 2 seconds passed.
bool wait_for_browser_ready(BrowserView& view) {
  const auto deadline = std::chrono::steady_clock::now() + readiness_wait;
  for (int document = 0; document < page_ready_documents; ++document) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const auto answer =
        call_devtools_method(*view.surface, make_evaluate_command(page_ready_expression(), std::nullopt, true), left);
    if (answer) {
      const auto value = read_evaluate_value(*answer);
      return value && is_ready_state(*value);
    }
    if (answer.error() == DevToolsErrorKind::timeout) return false;
  }
  return false;
}

// The view has left the registry: it answers nothing further, its browser
// ends and its profile folder goes.
void retire_view(BrowserManager& manager, BrowserView& view) {
  view.design_generation.fetch_add(1);
  close_page(view);
  schedule_browser_profile_removal(manager, view.profile);
}

constexpr PageSlotRule view_slot_rule{
    .limit = max_browser_views, .replaces = true, .id_starting = BrowserFailure::busy};

}  // namespace

PageKey browser_view_key(const support::Uuid& id) { return {PageFamily::views, support::to_string(id)}; }

std::expected<BrowserViewReservation, CommandError> reserve_browser_view_slot(
    const std::shared_ptr<BrowserManager>& manager, const support::Uuid& id) {
  if (manager->shutting_down.load()) return failed(browser_error(BrowserFailure::shutdown));
  auto creation = PageCreation::reserve(manager->pages, browser_view_key(id), view_slot_rule);
  if (!creation) return failed(browser_error(creation.error()));
  return BrowserViewReservation(std::move(*creation));
}

std::expected<BrowserViewState, CommandError> run_create_browser_view(const std::shared_ptr<BrowserManager>& manager,
                                                                      std::string_view id_text, std::string_view url) {
  if (manager->shutting_down.load()) return failed(browser_error(BrowserFailure::shutdown));
  const auto id = parse_browser_id(id_text);
  if (!id) return failed(browser_rejection_error(id.error()));
  if (auto checked = check_browser_url(url); !checked) return failed(browser_rejection_error(checked.error()));
  auto reservation = reserve_browser_view_slot(manager, *id);
  if (!reservation) return failed(std::move(reservation.error()));
  const auto existing = registered_browser_view(*manager, *id);
  if (existing && existing->agent()) return failed(browser_error(BrowserFailure::id_conflict));
  if (existing) {
    if (auto removed = remove_browser_view(*manager, *id); !removed) return failed(std::move(removed.error()));
  }
  return create_browser_view(manager, *id, std::string(url), false, std::nullopt);
}

std::expected<BrowserViewState, CommandError> create_browser_view(const std::shared_ptr<BrowserManager>& manager,
                                                                  const support::Uuid& id, const std::string& url,
                                                                  bool agent,
                                                                  std::optional<AgentBrowserContext> agent_context) {
  const fs::path profile = new_profile_folder(*manager, agent);
  std::error_code error;
  fs::create_directories(profile, error);
  if (error) return native(native_failure::profile_not_created);

  std::shared_ptr<platform::BrowserSurface> surface;
  // Whatever fails from here leaves no browser and no folder behind.
  const auto give_up = [&](CommandError failure) -> std::unexpected<CommandError> {
    if (surface) surface->close();
    schedule_browser_profile_removal(*manager, profile);
    return failed(std::move(failure));
  };
  if (!write_profile_ownership_marker(profile, manager->owner_id)) {
    return give_up(browser_native_error(native_failure::profile_not_initialized));
  }
  if (!manager->app.has_window("main")) return give_up(browser_error(BrowserFailure::main_window_unavailable));

  const std::uint64_t serial = manager->next_serial.fetch_add(1);
  auto launched = manager->launcher(surface_options(manager, profile, id, serial, agent, agent_context));
  if (!launched) return give_up(browser_error(BrowserFailure::surface_not_attached));
  surface = std::move(*launched);
  if (!note_started_browser(*manager->pages, browser_view_key(id), surface)) {
    return give_up(browser_error(BrowserFailure::shutdown));
  }
  if (!agent) {
    // A user view waits hidden, one pixel large, until the front end places it.
    surface->set_position(0, 0);
    if (!surface->set_viewport_size(1, 1)) return give_up(browser_error(BrowserFailure::bounds_not_applied));
    surface->set_visible(false);
  }

  auto view = std::make_shared<BrowserView>(agent);
  view->id = id;
  view->agent_context = std::move(agent_context);
  view->profile = profile;
  view->serial = serial;
  view->state.id = support::to_string(id);
  view->state.url = url;
  view->state.loading = !agent && url != "about:blank";

  if (!surface->confirm_permission_policy(permission_policy_wait)) {
    return give_up(browser_error(BrowserFailure::permission_policy_not_installed));
  }
  view->surface = surface;

  if (manager->shutting_down.load()) return give_up(browser_error(BrowserFailure::shutdown));
  auto replaced = register_page(*manager->pages, browser_view_key(id), view);
  if (!replaced) return give_up(browser_error(replaced.error()));
  if (*replaced) retire_view(*manager, static_cast<BrowserView&>(**replaced));

  if (!wait_for_browser_ready(*view)) {
    static_cast<void>(remove_browser_view(*manager, id));
    return failed(browser_error(BrowserFailure::ready_timeout));
  }
  if (url != "about:blank") {
    const auto parsed = platform::parse_web_url(url);
    if (!parsed) {
      static_cast<void>(remove_browser_view(*manager, id));
      return failed(browser_rejection_error(BrowserRejection::invalid_url));
    }
    if (!view->surface->navigate(platform::serialize_web_url(*parsed))) {
      static_cast<void>(remove_browser_view(*manager, id));
      return failed(browser_error(BrowserFailure::navigation));
    }
  }
  BrowserViewState copy;
  {
    std::lock_guard lock(view->state_mutex);
    copy = view->state;
  }
  if (!agent) emit_browser_view_state(*manager, *view);
  return copy;
}

std::expected<void, CommandError> remove_browser_view(BrowserManager& manager, const support::Uuid& id) {
  const auto taken = take_page(*manager.pages, browser_view_key(id));
  if (taken.page) retire_view(manager, static_cast<BrowserView&>(*taken.page));
  return {};
}

std::shared_ptr<BrowserView> registered_browser_view(BrowserManager& manager, const support::Uuid& id) {
  return std::static_pointer_cast<BrowserView>(find_page(*manager.pages, browser_view_key(id)));
}

std::expected<std::shared_ptr<BrowserView>, CommandError> find_live_browser_view(BrowserManager& manager,
                                                                                 const support::Uuid& id) {
  auto view = registered_browser_view(manager, id);
  if (!view || view->closed.load()) return failed(browser_error(BrowserFailure::not_found));
  return view;
}

std::expected<std::shared_ptr<BrowserView>, CommandError> find_user_browser_view(BrowserManager& manager,
                                                                                 const support::Uuid& id) {
  auto view = find_live_browser_view(manager, id);
  if (view && (*view)->agent()) return failed(browser_error(BrowserFailure::not_found));
  return view;
}

std::expected<std::shared_ptr<BrowserView>, CommandError> find_user_browser_view(BrowserManager& manager,
                                                                                 std::string_view id_text) {
  const auto id = parse_browser_id(id_text);
  if (!id) return failed(browser_rejection_error(id.error()));
  return find_user_browser_view(manager, *id);
}

std::expected<BrowserViewState, CommandError> browser_view_state_snapshot(BrowserManager& manager,
                                                                          const support::Uuid& id) {
  auto view = find_live_browser_view(manager, id);
  if (!view) return failed(std::move(view.error()));
  std::lock_guard lock((*view)->state_mutex);
  return (*view)->state;
}

std::expected<void, CommandError> destroy_browser_view_by_id(BrowserManager& manager, std::string_view id_text) {
  const auto id = parse_browser_id(id_text);
  if (!id) return failed(browser_rejection_error(id.error()));
  if (const auto view = registered_browser_view(manager, *id); view && view->agent()) {
    return failed(browser_error(BrowserFailure::not_found));
  }
  return remove_browser_view(manager, *id);
}

std::optional<HistoryPosition> read_navigation_history(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto index = answer.find("currentIndex");
  const auto entries = answer.find("entries");
  if (index == answer.end() || !index->is_number_integer() || entries == answer.end() || !entries->is_array()) {
    return std::nullopt;
  }
  const auto text_within = [](const nlohmann::json& entry, const char* key) {
    const auto value = entry.find(key);
    return value != entry.end() && value->is_string() &&
           support::count_chars(value->get_ref<const std::string&>()) <= max_browser_url_chars;
  };
  std::size_t read = 0;
  for (const auto& entry : *entries) {
    if (read == max_history_entries) break;
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer() || !text_within(entry, "url") ||
        !text_within(entry, "userTypedURL")) {
      return std::nullopt;
    }
    ++read;
  }
  return HistoryPosition{read, index->get<std::int64_t>()};
}

std::optional<DevToolsErrorKind> refresh_navigation_state(BrowserView& view) {
  if (view.closed.load()) return std::nullopt;
  auto page = call_devtools_method(
      *view.surface,
      make_evaluate_command("({title:document.title,url:location.href,loading:document.readyState !== 'complete'})"));
  std::expected<nlohmann::json, DevToolsErrorKind> value =
      page ? read_evaluate_value(*page) : std::unexpected(page.error());
  const auto history_answer = call_devtools_method(*view.surface, devtools::NavigationHistory{});
  const auto history = history_answer ? read_navigation_history(*history_answer) : std::nullopt;

  std::lock_guard lock(view.state_mutex);
  if (value && value->is_object()) {
    if (const auto title = value->find("title"); title != value->end() && title->is_string()) {
      view.state.title =
          std::string(support::cut_at_char_count(title->get_ref<const std::string&>(), max_browser_title_chars));
    }
    if (const auto url = value->find("url"); url != value->end() && url->is_string()) {
      view.state.url =
          std::string(support::cut_at_char_count(url->get_ref<const std::string&>(), max_browser_url_chars));
    }
    if (const auto loading = value->find("loading"); loading != value->end() && loading->is_boolean()) {
      view.state.loading = loading->get<bool>();
    }
  }
  if (history) {
    const auto [read, index] = *history;
    view.state.can_go_back = index > 0;
    view.state.can_go_forward = index >= 0 && static_cast<std::size_t>(index) + 1 < read;
  }
  if (!value) return value.error();
  return std::nullopt;
}

void emit_browser_view_state(BrowserManager& manager, BrowserView& view) {
  if (view.agent() || view.closed.load()) return;
  if (registered_browser_view(manager, view.id).get() != &view) return;
  std::lock_guard lock(view.state_mutex);
  manager.app.emit(browser_view_state_event, serialize_browser_view_state(view.state), "main");
}

void schedule_browser_profile_removal(BrowserManager& manager, const fs::path& profile) {
  {
    std::lock_guard lock(manager.removal_mutex);
    const bool known = std::any_of(manager.awaiting_removal.begin(), manager.awaiting_removal.end(),
                                   [&](const fs::path& folder) { return same_folder(folder, profile); });
    if (!known) manager.awaiting_removal.push_back(profile);
  }
  std::weak_ptr<BrowserManager> weak = manager.weak_from_this();
  const auto owner = manager.owner_id;
  const bool started = manager.background.start(
      "phase9-prof-cln", [weak, profile, owner](std::stop_token) { finish_profile_cleanup(weak, profile, owner); });
  // Once the manager has stopped, nothing later would remove the folder.
  if (!started) finish_profile_cleanup(weak, profile, owner);
}

void finish_profile_cleanup(const std::weak_ptr<BrowserManager>& weak, const fs::path& profile,
                            const support::Uuid& owner_id) {
  if (!remove_browser_profile_dir(profile, owner_id)) return;
  const auto manager = weak.lock();
  if (!manager) return;
  std::lock_guard lock(manager->removal_mutex);
  std::erase_if(manager->awaiting_removal, [&](const fs::path& folder) { return same_folder(folder, profile); });
}

std::size_t profiles_awaiting_removal(BrowserManager& manager) {
  std::lock_guard lock(manager.removal_mutex);
  return manager.awaiting_removal.size();
}

void shut_down_browser_manager(BrowserManager& manager) {
  manager.shutting_down.store(true);
  const auto views = shut_down_pages(*manager.pages, PageFamily::views);
  std::vector<fs::path> folders;
  {
    std::lock_guard lock(manager.removal_mutex);
    for (const auto& view : views) {
      static_cast<BrowserView&>(*view).design_generation.fetch_add(1);
      const bool known = std::any_of(manager.awaiting_removal.begin(), manager.awaiting_removal.end(),
                                     [&](const fs::path& folder) { return same_folder(folder, view->profile); });
      if (!known) manager.awaiting_removal.push_back(view->profile);
    }
  }
  // Design Mode polls end with their closed browsers; removals under way
  // finish their folder.
  manager.background.stop();
  {
    std::lock_guard lock(manager.removal_mutex);
    folders = manager.awaiting_removal;
  }
  // The application ends once this returns: the folders go now, not later.
  for (const auto& folder : folders) {
    if (!remove_browser_profile_dir(folder, manager.owner_id)) continue;
    std::lock_guard lock(manager.removal_mutex);
    std::erase_if(manager.awaiting_removal, [&](const fs::path& kept) { return same_folder(kept, folder); });
  }
}

}  // namespace brindlemoor::browser
