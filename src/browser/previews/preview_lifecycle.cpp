#include "browser/previews/preview_lifecycle.hpp"

#include "browser/previews/preview_console_script.hpp"
#include "browser/previews/preview_devtools.hpp"
#include "browser/previews/preview_readiness.hpp"
#include "browser/previews/preview_rules.hpp"
#include "browser/previews/preview_webview.hpp"
#include "browser/common/browser_errors.hpp"
#include "browser/common/browser_profiles.hpp"
#include "support/json/json_reader.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <sys/stat.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

std::string launch_failure_text(platform::BrowserSurfaceError error) {
  if (error == platform::BrowserSurfaceError::unavailable) {
    return "preview webview could not be created: no browser is installed";
  }
  return preview_failure_text(BrowserFailure::surface_not_attached);
}

// The base folder with its parents; the preview's own folder, where its
// browser starts, for its owner alone.
std::expected<fs::path, std::string> make_profile_folder(PreviewState& state, std::string_view id) {
  auto local = state.local_data_folder();
  if (!local) return preview_error(std::move(local.error()));
  const auto base = *local / preview_profiles_base;
  std::error_code error;
  fs::create_directories(base, error);
  if (error) return preview_error(error.message());
  auto profile = base / new_preview_profile_folder_name(id);
  if (::mkdir(profile.c_str(), 0700) != 0)
    return preview_error(std::error_code(errno, std::generic_category()).message());
  return profile;
}

// The browser's window starts at the preview's physical size: a headless
// window much smaller than its page is slow to draw what a screenshot takes.
platform::BrowserSurfaceOptions preview_surface_options(const fs::path& profile, const PhysicalBounds& size,
                                                        std::optional<std::uint16_t> debug_port) {
  platform::BrowserSurfaceOptions options;
  options.profile = profile;
  options.width = static_cast<int>(std::min<std::uint32_t>(size.width, 16384));
  options.height = static_cast<int>(std::min<std::uint32_t>(size.height, 16384));
  options.top_frame_script = std::string(preview_console_capture_script());
  options.allow_navigation = [](std::string_view url) { return validate_preview_url(url).has_value(); };
  if (debug_port) {
    // The back end keeps its own pipe; the port is for outside tools.
    options.extra_arguments = {"--remote-debugging-address=127.0.0.1",
                               fmt::format("--remote-debugging-port={}", *debug_port)};
  }
  return options;
}

}  // namespace

void remove_preview_profile_dir(const fs::path& profile) {
  for (int attempt = 0; attempt < preview_profile_removal_tries; ++attempt) {
    std::error_code error;
    static_cast<void>(fs::symlink_status(profile, error));
    if (error) return;
    fs::remove_all(profile, error);
    if (!error) return;
    // A back-off: the ending browser lets go of its files at a time nothing
    // announces.
    std::this_thread::sleep_for(preview_profile_removal_pause);
  }
}

void schedule_preview_profile_removal(PreviewState& state, const fs::path& profile) {
  const bool started =
      state.background.start("phase2-prof-cln", [profile](std::stop_token) { remove_preview_profile_dir(profile); });
  // Once the registry has stopped, nothing later would remove the folder.
  if (!started) remove_preview_profile_dir(profile);
}

namespace {

constexpr PageSlotRule preview_slot_rule{
    .limit = max_previews, .replaces = false, .id_starting = BrowserFailure::id_conflict};

}  // namespace

std::expected<nlohmann::ordered_json, std::string> create_preview(PreviewState& state,
                                                                  const CreatePreviewRequest& request) {
  if (auto checked = validate_preview_id(request.id); !checked) return preview_error(std::move(checked.error()));
  auto target = validate_preview_url(request.url);
  if (!target) return preview_error(std::move(target.error()));
  if (auto checked = validate_preview_bounds(request.bounds); !checked)
    return preview_error(std::move(checked.error()));
  if (auto checked = validate_preview_scale(request.scale); !checked) return preview_error(std::move(checked.error()));
  if (auto checked = validate_preview_debug_port(request.debug_port); !checked) {
    return preview_error(std::move(checked.error()));
  }

  const auto key = preview_key(request.id);
  const auto creation = PageCreation::reserve(state.pages, key, preview_slot_rule);
  if (!creation) return preview_error(preview_failure_text(creation.error()));
  if (!state.app.has_window("main"))
    return preview_error(preview_failure_text(BrowserFailure::main_window_unavailable));
  auto profile = make_profile_folder(state, request.id);
  if (!profile) return preview_error(std::move(profile.error()));

  const auto physical = physical_preview_bounds(request.bounds, request.scale);
  auto launched = state.launcher(preview_surface_options(*profile, physical, request.debug_port));
  if (!launched) {
    // The browser may have started to fill the folder before it failed.
    schedule_preview_profile_removal(state, *profile);
    return preview_error(launch_failure_text(launched.error()));
  }
  std::shared_ptr<platform::BrowserSurface> webview = std::move(*launched);
  // From here a failure leaves no browser and no folder behind.
  const auto give_up = [&](std::string text) -> std::unexpected<std::string> {
    webview->close();
    schedule_preview_profile_removal(state, *profile);
    return preview_error(std::move(text));
  };
  if (!note_started_browser(*state.pages, key, webview)) return give_up(preview_failure_text(BrowserFailure::shutdown));

  if (auto placed = set_preview_webview_bounds(*webview, physical); !placed) return give_up(std::move(placed.error()));
  if (auto focused = focus_preview_webview(*webview); !focused) return give_up(std::move(focused.error()));
  // The browser was started attached (its page answered), so the first two
  // flags hold; the third is the browser's own permission policy.
  const bool permission_policy_confirmed = webview->confirm_permission_policy(preview_permission_wait);
  if (!permission_policy_confirmed)
    return give_up(preview_failure_text(BrowserFailure::permission_policy_not_installed));
  if (auto started = navigate_preview_webview(*webview, platform::serialize_web_url(*target)); !started) {
    return give_up(std::move(started.error()));
  }
  auto page = wait_for_preview_ready(*webview, *target);
  if (!page) return give_up(std::move(page.error()));

  PreviewRecord record;
  record.id = request.id;
  record.url = std::move(page->url);
  record.ready_state = std::move(page->ready_state);
  record.bounds = request.bounds;
  record.physical_bounds = physical;
  record.scale = request.scale;
  record.visible = true;
  record.browser_started = true;
  record.page_attached = true;
  record.permission_policy_confirmed = permission_policy_confirmed;
  record.debug_port = request.debug_port;
  record.webview = webview;
  record.profile = *profile;
  auto entry = std::make_shared<PreviewBrowserPage>();
  entry->surface = webview;
  entry->profile = *profile;
  auto answer = serialize_preview_record(record);
  entry->record = std::move(record);
  if (auto registered = register_page(*state.pages, key, std::move(entry)); !registered) {
    return give_up(preview_failure_text(registered.error()));
  }
  return answer;
}

namespace {

// Only written: the answer to a preview's destruction.
struct DestroyedPreview {
  bool destroyed = true;
  std::string id;
  std::size_t remaining = 0;
};

const support::RecordReader<DestroyedPreview>& record_reader(support::Tag<DestroyedPreview>) {
  using R = DestroyedPreview;
  using support::written_field;
  static const support::RecordReader<R> table(
      "DestroyedPreview", support::UnknownKeys::ignore,
      {written_field("destroyed", &R::destroyed), written_field("id", &R::id),
       written_field("remaining", &R::remaining)});
  return table;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> destroy_preview(PreviewState& state, std::string_view id) {
  if (auto checked = validate_preview_id(id); !checked) return preview_error(std::move(checked.error()));
  const auto taken = take_page(*state.pages, preview_key(id));
  if (!taken.page) return preview_error(preview_failure_text(BrowserFailure::not_found));
  close_page(*taken.page);
  schedule_preview_profile_removal(state, taken.page->profile);
  return support::write_record<nlohmann::ordered_json>(
      DestroyedPreview{.id = std::string(id), .remaining = taken.remaining});
}

void shut_down_previews(PreviewState& state) {
  // A creation under way leaves its folder to the removals joined below.
  const auto previews = shut_down_pages(*state.pages, PageFamily::previews);
  state.background.stop();
  // The application ends once this returns: the folders go now, not later.
  for (const auto& page : previews) remove_preview_profile_dir(page->profile);
}

}  // namespace brindlemoor::browser
