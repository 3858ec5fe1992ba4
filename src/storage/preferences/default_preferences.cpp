#include "storage/preferences/default_preferences.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::storage {
namespace {

TerminalColorTheme default_terminal_theme() {
  return {
      .background = "#10151c",
      .foreground = "#dce5ef",
      .cursor = "#79e2bb",
      .selection_background = "#315747",
      .black = "#10151c",
      .red = "#e97878",
      .green = "#72cc90",
      .yellow = "#d9c766",
      .blue = "#5ca9e6",
      .magenta = "#c986e8",
      .cyan = "#6fc7c0",
      .white = "#dce5ef",
      .bright_black = "#677584",
      .bright_red = "#f39898",
      .bright_green = "#9ce3b1",
      .bright_yellow = "#f2dc8c",
      .bright_blue = "#86c5f4",
      .bright_magenta = "#dda7ec",
      .bright_cyan = "#8be0db",
      .bright_white = "#ffffff",
  };
}

TerminalSettings default_terminal_settings() {
  return {
      .cursor_blink = true,
      .cursor_style = TerminalCursorStyle::Block,
      .custom_theme = default_terminal_theme(),
      .custom_profiles = {},
      .default_profile_id = "powershell",
      .font_family = "Cascadia Mono, Consolas, monospace",
      .font_size = 14,
      .line_height = 1.15,
      .osc52_clipboard_write = false,
      .quick_commands = {},
      .scrollback = 10000,
      .theme_id = TerminalThemeId::Brindlemoor,
      .use_webgl = true,
  };
}

UsageLimitPreferences default_usage_limits() {
  const std::vector<UsageLimitWindow> both_windows{UsageLimitWindow::Session, UsageLimitWindow::Weekly};
  return {
      .display_mode = UsageLimitDisplayMode::Remaining,
      .providers = {{.enabled = true, .provider = UsageLimitProvider::Codex, .windows = both_windows},
                    {.enabled = true, .provider = UsageLimitProvider::Claude, .windows = both_windows}},
  };
}

}  // namespace

RuntimePreferences default_runtime_preferences_record() {
  return {
      .agent_budgets = {},
      .blackbox = {.excluded_workspace_ids = {},
                   .record_file_paths = true,
                   .record_prompts = true,
                   .record_structured_payloads = true,
                   .retention_days = std::nullopt},
      .keep_inactive_workspaces_running = true,
      .model_providers = {},
      .notifications = {.enabled = true, .needs_input = true, .task_completed = true, .task_failed = true},
      .resource_manager = {.enabled = true, .show_cpu = true, .show_memory = true, .show_terminals = true},
      .terminal = default_terminal_settings(),
      .usage_limits = default_usage_limits(),
  };
}

nlohmann::json default_runtime_preferences() {
  static const nlohmann::json defaults = write_preferences<nlohmann::json>(default_runtime_preferences_record());
  return defaults;
}

}  // namespace brindlemoor::storage
