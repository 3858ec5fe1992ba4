#pragma once
// The dictation hotkey's keys and its state machine: which keys are down,
// which have their events kept back from other programs, and whether the
// shortcut is held. The platform's keyboard hook feeds it one key event at
// a time; it never blocks.
//
// Key codes are the virtual-key codes the stored preference holds (17 Ctrl,
// 91 Windows, ...), whatever keyboard layer reports them.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brindlemoor::voice {

// First key in the low 16 bits, second in the high 16 bits (0: none). Read by
// the hook on every event without a lock; a change applies at the next event.
extern std::atomic<std::uint32_t> dictation_shortcut_keys;
// Whether the hook acts on the shortcut at all.
extern std::atomic<bool> dictation_hotkey_enabled;

inline constexpr std::uint32_t default_shortcut_keys = 17U | (91U << 16);
inline constexpr std::string_view invalid_shortcut_text = "Choose one key or two different keys.";

// Left and right Shift, Ctrl and Alt become 16, 17 and 18; right Windows
// becomes 91; every other code stays.
std::uint32_t normalize_virtual_key(std::uint32_t code);
bool is_modifier_key(std::uint32_t normalized);

// One or two codes from 1 to 255, two of them different; packed as above.
std::expected<std::uint32_t, std::string> pack_shortcut_keys(std::span<const std::uint32_t> keys);
// Validates and stores the keys; on failure the keys in force stay.
std::expected<void, std::string> set_dictation_shortcut_keys(std::span<const std::uint32_t> keys);

struct KeyDecision {
  bool kept_back = false;            // the event goes no further
  std::optional<bool> state_change;  // the shortcut's new state, when it changed
};

class DictationHookState {
 public:
  // One key event. Codes above 255 and injected events pass untouched.
  KeyDecision on_key(std::uint32_t code, bool down, bool injected, std::uint32_t keys, bool enabled);

 private:
  std::array<bool, 256> down_{};
  std::array<bool, 256> kept_back_{};
  bool reported_ = false;
};

// A key the platform may keep from other programs by itself: `key` while
// `while_key` is down, or whatever else is down when `while_key` is 0.
struct KeyGrab {
  std::uint32_t key = 0;
  std::uint32_t while_key = 0;
  bool operator==(const KeyGrab&) const = default;
};

// The keep-back rules above as standing grabs: a one-key shortcut's key
// always; of two keys, the Windows key or a non-modifier while the other key
// (a modifier) is down. Two non-modifiers cannot be expressed and get none.
// Nothing while the hotkey is off.
std::vector<KeyGrab> shortcut_key_grabs(std::uint32_t keys, bool enabled);

}  // namespace brindlemoor::voice
