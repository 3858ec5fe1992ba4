#include "app/startup/generated_config.hpp"
#include "app/capabilities.hpp"
#include "app/startup/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace brindlemoor::app {
namespace {

TEST(GeneratedConfig, ConfiguresOneMainWindowThatSetUpOpens) {
  const GeneratedContext context = create_generated_context(std::make_unique<EmbeddedAssetTable>());
  ASSERT_EQ(context.config.windows.size(), 1U);
  EXPECT_EQ(context.config.find_window("dictation"), nullptr);
  EXPECT_EQ(context.config.find_window("Main"), nullptr);
  const WindowConfig* main_window = context.config.find_window("main");
  ASSERT_NE(main_window, nullptr);
  EXPECT_FALSE(main_window->create);
  EXPECT_EQ(main_window->url, "index.html");
  EXPECT_EQ(main_window->title, "Brindlemoor");
  EXPECT_EQ(main_window->width, 1600);
  EXPECT_EQ(main_window->height, 1080);
  EXPECT_EQ(main_window->min_width, 1080);
  EXPECT_EQ(main_window->min_height, 700);
  EXPECT_TRUE(main_window->center);
  EXPECT_FALSE(main_window->decorations);
  EXPECT_TRUE(main_window->visible);
  EXPECT_FALSE(main_window->fullscreen);
  EXPECT_EQ(main_window->background_color, (Rgba{.red = 26, .green = 26, .blue = 26, .alpha = 255}));
  EXPECT_FALSE(main_window->max_width);

  EXPECT_EQ(context.config.identifier, "com.brindlemoor.desktop");
  EXPECT_EQ(context.package.version, (SemanticVersion{.major = 0, .minor = 2, .patch = 3}));
  EXPECT_EQ(context.default_window_icon.pixels.size(), 256U * 256U * 4U);
  EXPECT_TRUE(context.assets->find("/index.html"));
}

TEST(GeneratedConfig, PolicyForbidsPlugInsAndBeingFramedButAllowsFrames) {
  const GeneratedContext context = create_generated_context(nullptr);
  const auto& policy = context.config.security.content_security_policy;
  EXPECT_EQ(policy, context.config.security.development_content_security_policy);
  const std::string text = platform::render_content_security_policy(policy, {});
  for (const char* directive : {"object-src 'none'", "frame-ancestors 'none'",
                                "frame-src http: https:", "script-src 'self'", "style-src 'self' 'unsafe-inline'"}) {
    EXPECT_NE(text.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(policy.size(), 12U);
  EXPECT_EQ(context.config.security.capabilities, std::vector<std::string>{"main-window"});
}

TEST(GeneratedConfig, UpdaterKeyIsATwoLinePublicKeyText) {
  const GeneratedContext context = create_generated_context(nullptr);
  const auto& updater = context.config.plugins.at("updater");
  const std::string endpoint = updater.at("endpoints").at(0);
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/api/v1/desktop/updates/{{target}}/{{arch}}/{{current_version}}"));

  const std::string key = updater.at("pubkey");
  ASSERT_EQ(key.size(), 152U);
  unsigned char decoded[120];
  const int length =
      EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()));
  const std::string text(reinterpret_cast<const char*>(decoded), 114);
  EXPECT_EQ(length, 114);
  EXPECT_TRUE(text.starts_with("untrusted comment: "));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_TRUE(text.ends_with("\n"));
}

TEST(GeneratedConfig, VersionsParseOnlyInTheirStrictForm) {
  EXPECT_EQ(parse_semantic_version("10.0.7"), (SemanticVersion{.major = 10, .minor = 0, .patch = 7}));
  for (const char* bad : {"", "0.2", "0.2.3.4", "01.2.3", "0..3", "0.2.x", "v0.2.3", " 0.2.3", "0.2.3-rc"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(Capabilities, OnlyTheEightCommandsAreOpenAndOnlyToTheTwoWindows) {
  const platform::PermissionAuthority authority = create_permission_authority();
  EXPECT_EQ(authority.grants.size(), granted_builtin_commands.size());
  for (std::string_view command : granted_builtin_commands) {
    for (std::string_view window : {"main", "dictation"}) {
      EXPECT_TRUE(platform::is_allowed(authority, command, {platform::OriginKind::local, window, window}))
          << command << " from " << window;
    }
    EXPECT_FALSE(platform::is_allowed(authority, command, {platform::OriginKind::local, "settings", "settings"}));
    EXPECT_FALSE(platform::is_allowed(authority, command, {platform::OriginKind::remote, "main", "main"}));
  }
  for (std::string_view refused : {"plugin:event|emit", "plugin:path|resolve_directory", "plugin:menu|new",
                                   "plugin:tray|new", "plugin:dialog|open", "plugin:clipboard-manager|write_text",
                                   "plugin:opener|open_url", "plugin:global-shortcut|register",
                                   "plugin:autostart|enable", "plugin:updater|check", "plugin:window|set_title"}) {
    EXPECT_FALSE(platform::is_allowed(authority, refused, {platform::OriginKind::local, "main", "main"})) << refused;
  }
}

}  // namespace
}  // namespace brindlemoor::app
