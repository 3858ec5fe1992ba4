#include "voice/dictation_window.hpp"

#include "core/application_state.hpp"
#include "storage/engine/storage_error.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "voice/dictation_hotkey.hpp"
#include "voice/hotkey_state.hpp"
#include "voice/pill_placement.hpp"
#include "voice/voice_service.hpp"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::voice {
namespace {

constexpr std::string_view main_label = "main";
// What the window shell answers when a call finds no window.
constexpr std::string_view window_call_failed = "window not found";

using Outcome = std::expected<void, std::string>;

Outcome fail(std::string_view message) { return std::unexpected(std::string(message)); }

Outcome window_call(bool done) { return done ? Outcome{} : fail(window_call_failed); }

void emit_flag(ipc::AppHandle& app, std::string_view event, bool value, std::string_view window) {
  app.emit(event, value ? "true" : "false", window);
}

// What every window action reaches besides the window: the voice service
// and the database, both registered by the application's set-up.
struct DictationContext {
  ipc::AppHandle& app;
  std::shared_ptr<VoiceService> service;
  std::shared_ptr<core::ApplicationState> state;
};

storage::StorageResult<void> store_pill_position(core::ApplicationState& state, PillPosition position) {
  return storage::write_runtime_meta(*state.database, storage::meta_keys::dictation_pill_position,
                                     pill_position_text(position));
}

std::optional<PillPosition> stored_pill_position(core::ApplicationState& state) {
  auto stored = storage::read_runtime_meta(*state.database, storage::meta_keys::dictation_pill_position);
  if (!stored || !*stored) return std::nullopt;
  return read_pill_position(**stored);
}

void remember_pill(VoiceService& service, std::optional<PillPosition> position) {
  std::lock_guard lock(service.pill_mutex);
  if (position) {
    service.pill_position.emplace(position->x, position->y);
  } else {
    service.pill_position.reset();
  }
}

// The window's own events, on whichever thread caused them.
platform::WindowEventHandler dictation_window_events(const DictationContext& context) {
  return [app = &context.app, service = context.service, state = context.state](const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEvent::Kind::moved) {
      // The expanded panel's moves are not the pill's.
      if (service->expanded.load()) return;
      const PillPosition position{.x = event.x, .y = event.y};
      remember_pill(*service, position);
      if (auto stored = store_pill_position(*state, position); !stored) {
        fmt::print(stderr, "Could not save dictation position: {}\n", storage::format_storage_error(stored.error()));
      }
      return;
    }
    // Destroyed: no recording and no hotkey outlive the window.
    switch_dictation_hotkey_off();
    service->docked.store(false);
    emit_flag(*app, "dictation-docked", false, main_label);
    emit_flag(*app, "dictation-open", false, main_label);
    stop_voice_setup_process(*service);
  };
}

Outcome create_dictation_window(const DictationContext& context) {
  ipc::AppHandle& app = context.app;
  platform::WindowSpec spec{.label = std::string(dictation_window_label),
                            .url = "dictation.html",
                            .title = "Brindlemoor Voice",
                            .visible = false,
                            .focus = false,
                            .maximized = false,
                            .logical_size = std::pair{pill_width, pill_height},
                            .always_on_top = true,
                            .transparent = true,
                            .decorations = false,
                            .resizable = false};
  if (!app.create_window(spec, dictation_window_events(context)))
    return fail("The dictation window could not be built.");
  context.service->expanded.store(false);

  const auto stored = stored_pill_position(*context.state);
  if (app.is_window_minimized(main_label)) app.unminimize_window(main_label);
  const auto main = app.window_geometry(main_label);
  if (!main) return fail("Brindlemoor window unavailable.");

  const PillPosition position = place_pill(*main, stored);
  if (auto moved = window_call(app.move_window(dictation_window_label, position.x, position.y)); !moved) return moved;
  remember_pill(*context.service, position);
  if (auto written = store_pill_position(*context.state, position); !written) {
    return fail(storage::format_storage_error(written.error()));
  }
  return {};
}

Outcome expand(const DictationContext& context) {
  ipc::AppHandle& app = context.app;
  context.service->expanded.store(true);
  // The panel returns here when it collapses. A window without decorations
  // has the same outer and inner position.
  std::optional<PillPosition> position;
  if (auto geometry = app.window_geometry(dictation_window_label)) {
    position = PillPosition{.x = geometry->inner.x, .y = geometry->inner.y};
  }
  remember_pill(*context.service, position);
  if (auto resized = window_call(app.resize_window(dictation_window_label, 800, 560)); !resized) return resized;
  if (auto centred = window_call(app.center_window(dictation_window_label)); !centred) return centred;
  return window_call(app.focus_window(dictation_window_label));
}

Outcome collapse(const DictationContext& context) {
  ipc::AppHandle& app = context.app;
  if (auto resized = window_call(app.resize_window(dictation_window_label, pill_width, pill_height)); !resized) {
    return resized;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  {
    std::lock_guard lock(context.service->pill_mutex);
    position = context.service->pill_position;
  }
  if (position) {
    if (auto moved = window_call(app.move_window(dictation_window_label, position->first, position->second)); !moved) {
      return moved;
    }
  }
  context.service->expanded.store(false);
  return {};
}

Outcome set_shortcut(const DictationContext& context, const std::optional<std::vector<std::uint32_t>>& requested) {
  const std::vector<std::uint32_t> keys =
      requested ? *requested
                : load_dictation_shortcut_preference(*context.state).value_or(std::vector<std::uint32_t>{17, 91});
  if (auto set = set_dictation_shortcut_keys(keys); !set) return set;
  if (auto started = run_voice_hotkey_thread(context.app); !started) return started;
  if (!requested) return {};
  const std::string text = nlohmann::json(*requested).dump();
  if (auto written =
          storage::write_runtime_meta(*context.state->database, storage::meta_keys::dictation_shortcut, text);
      !written) {
    return fail(storage::format_storage_error(written.error()));
  }
  return {};
}

}  // namespace

Outcome run_dictation_window_operation(ipc::AppHandle& app, std::string_view operation,
                                       const std::optional<std::vector<std::uint32_t>>& keys) {
  auto service = app.managed().find<VoiceService>();
  auto state = app.managed().find<core::ApplicationState>();
  if (!service || !state || !state->database) return fail("Voice unavailable.");
  const DictationContext context{.app = app, .service = service, .state = state};
  const bool exists = app.has_window(dictation_window_label);

  // Five actions work whether or not the window exists.
  if (operation == "open")
    return exists ? window_call(app.show_window(dictation_window_label)) : create_dictation_window(context);
  if (operation == "toggle") {
    return exists ? window_call(app.destroy_window(dictation_window_label)) : create_dictation_window(context);
  }
  if (operation == "hold-start" || operation == "hold-stop") {
    if (exists)
      app.emit("dictation-hold", operation == "hold-start" ? R"("pressed")" : R"("released")", dictation_window_label);
    return {};
  }
  if (operation == "dock-status") {
    emit_flag(app, "dictation-open", exists, main_label);
    emit_flag(app, "dictation-docked", service->docked.load(), main_label);
    return {};
  }

  if (!exists) return fail("Open dictation first.");
  if (operation == "hide") return window_call(app.hide_window(dictation_window_label));
  if (operation == "ready") {
    if (auto shown = window_call(app.show_window(dictation_window_label)); !shown) return shown;
    emit_flag(app, "dictation-open", true, main_label);
    return {};
  }
  if (operation == "expand") return expand(context);
  if (operation == "collapse") return collapse(context);
  if (operation == "restore") {
    if (auto shown = window_call(app.show_window(dictation_window_label)); !shown) return shown;
    service->docked.store(false);
    emit_flag(app, "dictation-docked", false, main_label);
    return {};
  }
  if (operation == "minimize") {
    if (auto hidden = window_call(app.hide_window(dictation_window_label)); !hidden) return hidden;
    service->docked.store(true);
    emit_flag(app, "dictation-docked", true, main_label);
    return {};
  }
  if (operation == "shortcut") return set_shortcut(context, keys);
  if (operation == "shortcut-pause") {
    switch_dictation_hotkey_off();
    return {};
  }
  return fail("Unknown dictation window action.");
}

}  // namespace brindlemoor::voice
