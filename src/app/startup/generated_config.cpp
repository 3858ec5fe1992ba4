#include "app/startup/generated_config.hpp"

#include "app/capabilities.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace brindlemoor::app {
namespace {

constexpr std::string_view product_version = "0.2.3";

// Where the updater asks for new versions; it fills in the three placeholders.
constexpr std::string_view update_endpoint =
    "https://updates.brindlemoor.dev/api/v1/desktop/updates/{{target}}/{{arch}}/{{current_version}}";

// Base64 of the two-line public-key text that update packages are verified
// against; a setting of the build (BM_UPDATE_PUBLIC_KEY), so that each
// publisher builds in the key its packages are signed with.
constexpr std::string_view update_public_key = BM_UPDATE_PUBLIC_KEY;

platform::CspDirectives content_security_policy() {
  return {
      {"base-uri", "'self'"},
      {"connect-src",
       "'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:* http://127.0.0.1:* "
       "ws://127.0.0.1:*"},
      {"default-src", "'self'"},
      {"font-src", "'self'"},
      {"form-action", "'self'"},
      {"frame-ancestors", "'none'"},
      {"frame-src", "http: https:"},
      {"img-src", "'self' data:"},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self' blob:"},
  };
}

WindowConfig main_window_config() {
  WindowConfig window;
  window.label = "main";
  window.create = false;  // set-up opens it itself, so it exists once
  window.url = "index.html";
  window.title = "Brindlemoor";
  window.width = 1600;
  window.height = 1080;
  window.min_width = 1080;
  window.min_height = 700;
  window.center = true;
  window.decorations = false;  // the page draws its own title bar
  window.background_color = Rgba{.red = 26, .green = 26, .blue = 26, .alpha = 255};
  return window;
}

// A warm disc with a soft edge on a transparent square.
std::span<const std::uint8_t> default_icon_pixels() {
  static const std::vector<std::uint8_t> pixels = [] {
    constexpr int size = 256;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column) {
        const double dx = column + 0.5 - size / 2.0;
        const double dy = row + 0.5 - size / 2.0;
        const double coverage = std::clamp(size * 0.45 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
        const std::size_t at = (static_cast<std::size_t>(row) * size + static_cast<std::size_t>(column)) * 4;
        rgba[at + 0] = 214;
        rgba[at + 1] = 122;
        rgba[at + 2] = 58;
        rgba[at + 3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
      }
    }
    return rgba;
  }();
  return pixels;
}

}  // namespace

const WindowConfig* AppConfig::find_window(std::string_view label) const {
  for (const WindowConfig& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = i + 1 < parts.size() ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(0, dot);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    text.remove_prefix(std::min(text.size(), dot + 1));
  }
  return SemanticVersion{.major = parts[0], .minor = parts[1], .patch = parts[2]};
}

GeneratedContext create_generated_context(std::unique_ptr<platform::AssetSource> assets) {
  const auto version = parse_semantic_version(product_version);
  if (!version) {
    fmt::print(stderr, "The built-in version {} is not a semantic version.\n", product_version);
    std::abort();
  }

  GeneratedContext context;
  AppConfig& config = context.config;
  config.product_name = "Brindlemoor";
  config.version = std::string(product_version);
  config.identifier = "com.brindlemoor.desktop";
  config.windows = {main_window_config()};
  config.security.content_security_policy = content_security_policy();
  config.security.development_content_security_policy = content_security_policy();
  config.security.capabilities = {std::string(main_window_capability)};
  config.security.freeze_prototype = false;
  config.build.development_url = "http://127.0.0.1:1420/";
  config.build.frontend_folder = "../frontend";
  config.bundle.icons = {"../build/brindlemoor-taskbar.ico"};
  config.plugins = {
      {"updater", {{"endpoints", nlohmann::json::array({update_endpoint})}, {"pubkey", update_public_key}}}};

  context.package = PackageInfo{
      .name = "Brindlemoor",
      .version = *version,
      .authors = "Brindlemoor",
      .description = "Brindlemoor desktop shell",
      .package_name = "brindlemoor-desktop",
  };
  context.default_window_icon = RgbaImage{.width = 256, .height = 256, .pixels = default_icon_pixels()};
  context.assets = std::move(assets);
  context.permissions = create_permission_authority();
  return context;
}

}  // namespace brindlemoor::app
