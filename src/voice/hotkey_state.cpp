#include "voice/hotkey_state.hpp"

#include <utility>

namespace brindlemoor::voice {

std::atomic<std::uint32_t> dictation_shortcut_keys{default_shortcut_keys};
std::atomic<bool> dictation_hotkey_enabled{false};

namespace {

constexpr std::uint32_t windows_key = 91;

std::uint32_t first_key(std::uint32_t keys) { return keys & 0xFFFFU; }
std::uint32_t second_key(std::uint32_t keys) { return keys >> 16; }

}  // namespace

std::uint32_t normalize_virtual_key(std::uint32_t code) {
  switch (code) {
    case 160:
    case 161:
      return 16;
    case 162:
    case 163:
      return 17;
    case 164:
    case 165:
      return 18;
    case 92:
      return windows_key;
    default:
      return code;
  }
}

bool is_modifier_key(std::uint32_t normalized) {
  return normalized == 16 || normalized == 17 || normalized == 18 || normalized == windows_key;
}

std::expected<std::uint32_t, std::string> pack_shortcut_keys(std::span<const std::uint32_t> keys) {
  const auto in_range = [](std::uint32_t code) { return code >= 1 && code <= 255; };
  if (keys.empty() || keys.size() > 2) return std::unexpected(std::string(invalid_shortcut_text));
  for (std::uint32_t code : keys) {
    if (!in_range(code)) return std::unexpected(std::string(invalid_shortcut_text));
  }
  if (keys.size() == 2 && keys[0] == keys[1]) return std::unexpected(std::string(invalid_shortcut_text));
  return keys[0] | (keys.size() == 2 ? keys[1] << 16 : 0U);
}

std::expected<void, std::string> set_dictation_shortcut_keys(std::span<const std::uint32_t> keys) {
  auto packed = pack_shortcut_keys(keys);
  if (!packed) return std::unexpected(std::move(packed.error()));
  dictation_shortcut_keys.store(*packed);
  return {};
}

KeyDecision DictationHookState::on_key(std::uint32_t code, bool down, bool injected, std::uint32_t keys, bool enabled) {
  if (code > 255 || injected) return {};
  down_[code] = down;

  const std::uint32_t first = first_key(keys);
  const std::uint32_t second = second_key(keys);
  const auto held = [this](std::uint32_t key) {
    for (std::uint32_t raw = 0; raw < down_.size(); ++raw) {
      if (down_[raw] && normalize_virtual_key(raw) == key) return true;
    }
    return false;
  };
  const bool state = enabled && held(first) && (second == 0 || held(second));
  const bool previous = std::exchange(reported_, state);

  const std::uint32_t normalized = normalize_virtual_key(code);
  const bool in_shortcut = normalized == first || (second != 0 && normalized == second);
  bool kept_back = false;
  if (down) {
    // A two-key shortcut's key is kept back only while the whole shortcut is
    // held: a non-modifier kept back at every press could not be typed
    // anywhere while the hotkey is on. Other modifiers always pass.
    if (enabled && in_shortcut &&
        (second == 0 || (state && (!is_modifier_key(normalized) || normalized == windows_key)))) {
      kept_back_[code] = true;
    }
    kept_back = kept_back_[code];
  } else {
    // A release follows the fate of its press.
    kept_back = std::exchange(kept_back_[code], false);
  }

  KeyDecision decision{.kept_back = kept_back, .state_change = std::nullopt};
  if (state != previous) decision.state_change = state;
  return decision;
}

std::vector<KeyGrab> shortcut_key_grabs(std::uint32_t keys, bool enabled) {
  if (!enabled) return {};
  const std::uint32_t first = first_key(keys);
  const std::uint32_t second = second_key(keys);
  if (first == 0) return {};
  if (second == 0) return {KeyGrab{.key = first, .while_key = 0}};
  std::vector<KeyGrab> grabs;
  for (auto [key, other] : {std::pair{first, second}, std::pair{second, first}}) {
    const bool may_be_kept = !is_modifier_key(key) || key == windows_key;
    if (may_be_kept && is_modifier_key(other)) grabs.push_back(KeyGrab{.key = key, .while_key = other});
  }
  return grabs;
}

}  // namespace brindlemoor::voice
