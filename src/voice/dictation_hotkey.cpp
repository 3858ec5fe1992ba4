#include "voice/dictation_hotkey.hpp"

#include "platform/keyboard/global_key_hook.hpp"
#include "storage/runtime_meta.hpp"
#include "voice/hotkey_state.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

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
  bool receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !states_.empty(); });
    const bool held = states_.front();
    states_.pop_front();
    return held;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<bool> states_;
};

std::mutex hotkey_thread_mutex;
bool hotkey_thread_running = false;  // guarded by hotkey_thread_mutex
// Set once, with the event thread, at the first start; never freed, as the
// threads that use them run until the process ends.
std::atomic<HoldChannel*> dictation_hold_sender{nullptr};
std::atomic<platform::GlobalKeyHook*> installed_hook{nullptr};

void pump_dictation_hold_events(HoldChannel& channel, ipc::AppHandle& app) {
  for (;;) {
    const bool held = channel.receive();
    // Without the window the state is dropped.
    if (app.has_window("dictation")) app.emit("dictation-hold", held ? R"("pressed")" : R"("released")", "dictation");
  }
}

std::vector<platform::GlobalKeyGrab> current_grabs() {
  std::vector<platform::GlobalKeyGrab> grabs;
  for (const KeyGrab& grab : shortcut_key_grabs(dictation_shortcut_keys.load(), dictation_hotkey_enabled.load())) {
    grabs.push_back(platform::GlobalKeyGrab{.key = grab.key, .while_key = grab.while_key});
  }
  return grabs;
}

void run_dictation_hook_thread(std::promise<std::expected<void, std::string>> started) {
  auto hook = platform::GlobalKeyHook::open();
  if (!hook) {
    started.set_value(std::unexpected(std::string(hotkey_start_failure_prefix) + hook.error()));
    return;
  }
  installed_hook.store(hook->get());
  started.set_value({});
  DictationHookState state;
  (*hook)->run(
      [&state](const platform::GlobalKeyEvent& event) {
        const auto decision = state.on_key(event.virtual_key, event.down, event.injected,
                                           dictation_shortcut_keys.load(), dictation_hotkey_enabled.load());
        if (HoldChannel* sender = dictation_hold_sender.load(); decision.state_change && sender != nullptr) {
          sender->send(*decision.state_change);
        }
      },
      current_grabs);
  // The display connection ended: the next `shortcut` installs a new hook.
  // Wakers hold the lock, so none still uses the hook when it goes.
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
  if (dictation_hold_sender.load() == nullptr) {
    auto* channel = new HoldChannel();
    dictation_hold_sender.store(channel);
    std::thread(pump_dictation_hold_events, std::ref(*channel), std::ref(app)).detach();
  }
  std::promise<std::expected<void, std::string>> started;
  auto result = started.get_future();
  std::thread(run_dictation_hook_thread, std::move(started)).detach();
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
  std::lock_guard lock(hotkey_thread_mutex);
  wake_hook();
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
