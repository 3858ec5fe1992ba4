#include "voice/dictation_hotkey.hpp"

#include "platform/keyboard/global_key_hook.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/threads/owned_thread.hpp"
#include "voice/hotkey_state.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::voice {
namespace {

// The hook's path to the event thread: unbounded, so the hook never waits.
class HoldChannel {
 public:
  void send(bool held) {
    {
      std::lock_guard lock(mutex_);
      states_.push_back(held);
    }
    ready_.notify_one();
  }
  // The next state; none once closed and every state sent before is taken.
  std::optional<bool> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !states_.empty() || closed_; });
    if (states_.empty()) return std::nullopt;
    const bool held = states_.front();
    states_.pop_front();
    return held;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<bool> states_;
  bool closed_ = false;
};

// Both threads and what they share. Dropping them stops and joins the hook
// thread first, then the event thread, once it has sent on what the hook
// left in the channel; both go before the channel does.
struct HotkeyThreads {
  HoldChannel channel;
  support::OwnedThread events;
  support::OwnedThread hook;
};

std::mutex hotkey_thread_mutex;
bool hotkey_thread_running = false;  // guarded by hotkey_thread_mutex
// Made at the first start after a switch-off; guarded by hotkey_thread_mutex.
std::unique_ptr<HotkeyThreads> hotkey_threads;
// Set by the hook thread while its hook runs; cleared under the lock.
std::atomic<platform::GlobalKeyHook*> installed_hook{nullptr};

void pump_dictation_hold_events(std::stop_token stop, HoldChannel& channel, ipc::AppHandle& app) {
  std::stop_callback on_stop(stop, [&channel] { channel.close(); });
  while (const auto held = channel.receive()) {
    // Without the window the state is dropped.
    if (app.has_window("dictation")) app.emit("dictation-hold", *held ? R"("pressed")" : R"("released")", "dictation");
  }
}

std::vector<platform::GlobalKeyGrab> current_grabs() {
  std::vector<platform::GlobalKeyGrab> grabs;
  for (const KeyGrab& grab : shortcut_key_grabs(dictation_shortcut_keys.load(), dictation_hotkey_enabled.load())) {
    grabs.push_back(platform::GlobalKeyGrab{.key = grab.key, .while_key = grab.while_key});
  }
  return grabs;
}

void run_dictation_hook_thread(std::stop_token stop, std::promise<std::expected<void, std::string>> started,
                               HoldChannel& channel) {
  auto hook = platform::GlobalKeyHook::open();
  if (!hook) {
    started.set_value(std::unexpected(std::string(hotkey_start_failure_prefix) + hook.error()));
    return;
  }
  installed_hook.store(hook->get());
  started.set_value({});
  std::stop_callback on_stop(stop, [&hook] { (*hook)->stop(); });
  DictationHookState state;
  const auto ran = (*hook)->run(
      [&state, &channel](const platform::GlobalKeyEvent& event) {
        const auto decision = state.on_key(event.virtual_key, event.down, event.injected,
                                           dictation_shortcut_keys.load(), dictation_hotkey_enabled.load());
        if (decision.state_change) channel.send(*decision.state_change);
      },
      current_grabs);
  if (!ran) fmt::print(stderr, "{}{}\n", hotkey_stopped_prefix, ran.error());
  // A shortcut held when the hook stopped is released: the window hears the
  // same as from a key event after the switch-off.
  if (const auto released = state.on_key(0, false, false, dictation_shortcut_keys.load(), false).state_change) {
    channel.send(*released);
  }
  // The display connection ended, or a switch-off stopped the hook: the next
  // `shortcut` installs a new one. Wakers hold the lock, so none still uses
  // the hook when it goes.
  std::lock_guard lock(hotkey_thread_mutex);
  installed_hook.store(nullptr);
  hotkey_thread_running = false;
}

void wake_hook() {
  if (auto* hook = installed_hook.load()) hook->wake();
}

}  // namespace

std::expected<void, std::string> run_voice_hotkey_thread(ipc::AppHandle& app) {
  std::lock_guard lock(hotkey_thread_mutex);
  dictation_hotkey_enabled.store(true);
  if (hotkey_thread_running) {
    // The new keys and the hotkey's return need new grabs.
    wake_hook();
    return {};
  }
  if (!hotkey_threads) {
    hotkey_threads = std::make_unique<HotkeyThreads>();
    hotkey_threads->events =
        support::OwnedThread("bm-dictation", [&channel = hotkey_threads->channel, &app](std::stop_token stop) {
          pump_dictation_hold_events(std::move(stop), channel, app);
        });
  }
  // A hook thread whose connection ended has let go of the lock for good.
  hotkey_threads->hook.join();
  std::promise<std::expected<void, std::string>> started;
  auto result = started.get_future();
  hotkey_threads->hook = support::OwnedThread(
      "bm-dictation-key",
      [started = std::move(started), &channel = hotkey_threads->channel](std::stop_token stop) mutable {
        run_dictation_hook_thread(std::move(stop), std::move(started), channel);
      });
  // A hook thread that ended without a word leaves a broken promise.
  try {
    auto outcome = result.get();
    if (!outcome) return outcome;
  } catch (const std::future_error&) {
    return std::unexpected(std::string("Shortcut thread ended."));
  }
  hotkey_thread_running = true;
  return {};
}

void switch_dictation_hotkey_off() {
  dictation_hotkey_enabled.store(false);
  std::unique_ptr<HotkeyThreads> threads;
  {
    std::lock_guard lock(hotkey_thread_mutex);
    threads = std::move(hotkey_threads);
  }
  // Stopped and joined outside the lock, which the hook thread takes as it ends.
  threads.reset();
}

std::optional<std::vector<std::uint32_t>> load_dictation_shortcut_preference(const core::ApplicationState& state) {
  if (!state.database) return std::nullopt;
  auto stored = storage::read_runtime_meta(*state.database, storage::meta_keys::dictation_shortcut);
  if (!stored || !*stored) return std::nullopt;
  const auto value = nlohmann::json::parse(**stored, nullptr, false);
  if (!value.is_array()) return std::nullopt;
  std::vector<std::uint32_t> keys;
  for (const auto& element : value) {
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt;
    keys.push_back(static_cast<std::uint32_t>(element.get<std::uint64_t>()));
  }
  return keys;
}

}  // namespace brindlemoor::voice
