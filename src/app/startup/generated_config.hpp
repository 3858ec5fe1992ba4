#pragma once
// The application's configuration, fixed when the program is built: identity,
// its one configured window, the pages' content security policy, build and
// bundle settings, the updater's settings, the package information, the
// default window icon, the embedded front end and the permission authority.

#include "platform/window_shell/asset_serving.hpp"
#include "platform/window_shell/permissions.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::app {

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

enum class TitleBarStyle { shell_default, transparent, overlay };
enum class ScrollBarStyle { shell_default, fluent_overlay };
enum class WindowTheme { light, dark };

// One window of the configuration; sizes in logical pixels. Settings without
// a value leave the window shell's own behaviour in force.
struct WindowConfig {
  std::string label;
  bool create = true;  // whether the shell opens it by itself on start
  std::string url;     // a page of the embedded front end
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  std::optional<Rgba> background_color;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  TitleBarStyle title_bar_style = TitleBarStyle::shell_default;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::shell_default;

  bool fullscreen = false;
  bool transparent = false;
  bool maximized = false;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool disable_input_accessory_view = false;

  std::optional<std::string> user_agent;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<bool> prevent_overflow;
  std::optional<std::string> window_classname;
  std::optional<WindowTheme> theme;
  std::optional<LogicalPosition> traffic_light_position;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  std::optional<std::vector<std::string>> window_effects;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  std::optional<bool> devtools;
  std::optional<std::string> background_throttling;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
};

struct SecurityConfig {
  platform::CspDirectives content_security_policy;
  platform::CspDirectives development_content_security_policy;
  std::vector<std::string> capabilities;
  bool freeze_prototype = false;
};

struct BuildConfig {
  std::string development_url;
  std::string frontend_folder;  // relative to the back end's source folder
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json, std::less<>> plugins;

  // The window configured under `label`, if any.
  const WindowConfig* find_window(std::string_view label) const;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "<major>.<minor>.<patch>", each a decimal without leading zeros.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;  // row by row, 4 bytes a pixel
};

struct GeneratedContext {
  AppConfig config;
  PackageInfo package;
  RgbaImage default_window_icon;
  std::unique_ptr<platform::AssetSource> assets;
  platform::PermissionAuthority permissions;
};

// Everything but `assets` is a constant. Stops the process if the built-in
// version text does not parse.
GeneratedContext create_generated_context(std::unique_ptr<platform::AssetSource> assets);

}  // namespace brindlemoor::app
