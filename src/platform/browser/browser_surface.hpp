#pragma once
// One browser page that the application drives: the stand-in for an embedded
// web view. A surface has a profile folder of its own, answers DevTools
// commands on its page, filters the page's own navigations and reports the
// start and end of its page loads. Nothing is drawn: position and visibility
// are state that the surface keeps for its owner.

#include "platform/browser/devtools_pipe.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::platform {

struct BrowserSurfaceOptions {
  std::filesystem::path profile;
  int width = 1280;
  int height = 800;
  // Added to the browser's command line after its own switches.
  std::vector<std::string> extra_arguments;
  // Run at the start of every document of the top frame (not of its frames).
  std::string top_frame_script;
  // Asked for each document the page's main frame is about to load; a
  // navigation it refuses does not happen.
  std::function<bool(std::string_view url)> allow_navigation;
  // The main frame starts a navigation to `url` / has stopped loading. Both
  // run on the connection's reader: they may not wait for a DevTools answer.
  std::function<void(std::string_view url)> on_load_started;
  std::function<void()> on_load_finished;
};

class BrowserSurface {
 public:
  virtual ~BrowserSurface() = default;

  // A DevTools method on the page, waiting up to `timeout` for its result.
  virtual std::expected<nlohmann::json, DevToolsFailure> call(std::string_view method, const nlohmann::json& params,
                                                              std::chrono::milliseconds timeout) = 0;
  // As `call`, keeping the browser's own words for a refusal. A surface
  // that has none reports the failure alone.
  virtual std::expected<nlohmann::json, DevToolsFault> call_with_message(std::string_view method,
                                                                         const nlohmann::json& params,
                                                                         std::chrono::milliseconds timeout) {
    auto answer = call(method, params, timeout);
    if (!answer) return std::unexpected(DevToolsFault{answer.error(), {}});
    return std::move(*answer);
  }
  // Starts loading `url` in the main frame; false when the page is gone.
  virtual bool navigate(std::string_view url) = 0;
  // The page's viewport in CSS pixels.
  virtual std::expected<void, DevToolsFailure> set_viewport_size(int width, int height) = 0;
  // The visible page as JPEG, in the base64 text the browser sends.
  virtual std::expected<std::string, DevToolsFailure> capture_jpeg(int quality, std::chrono::milliseconds timeout) = 0;
  // Answers once the browser has the permission policy of its start (every
  // prompt denied) in force, within `timeout`.
  virtual bool confirm_permission_policy(std::chrono::milliseconds timeout) = 0;

  // Kept for the owner; the page itself is never shown on the desktop.
  virtual void set_position(int x, int y) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool visible() const = 0;

  // The processes of the browser (none once closed).
  virtual std::vector<pid_t> process_ids() const = 0;
  // Ends the browser and every process it started; the profile folder is free
  // afterwards. Idempotent.
  virtual void close() = 0;
};

enum class BrowserSurfaceError : std::uint8_t {
  unavailable,   // no browser program on PATH
  not_attached,  // it did not start, or its page could not be attached in time
};

using BrowserSurfaceLauncher =
    std::function<std::expected<std::unique_ptr<BrowserSurface>, BrowserSurfaceError>(BrowserSurfaceOptions)>;

}  // namespace brindlemoor::platform
