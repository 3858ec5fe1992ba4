#include "voice/hotkey_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::voice {
namespace {

// One key event fed to the machine and what must come of it.
struct Step {
  std::uint32_t code;
  bool down;
  bool kept_back = false;
  std::optional<bool> change = std::nullopt;
  bool injected = false;
  bool enabled = true;
};

constexpr std::uint32_t ctrl_l = 162, ctrl_r = 163, win_l = 91, win_r = 92, key_a = 65, f11 = 122, shift_l = 160;

TEST(DictationHookState, FollowsTheShortcutThroughEveryKeyEvent) {
  struct Case {
    std::string what;
    std::vector<std::uint32_t> keys;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"Ctrl then Windows: the Windows key and its release are kept back, Ctrl passes",
       {17, 91},
       {{ctrl_l, true}, {win_l, true, true, true}, {win_l, false, true, false}, {ctrl_l, false}}},
      {"Windows first, then Ctrl: pressed on Ctrl, and the Windows press was not kept back",
       {17, 91},
       {{win_l, true}, {ctrl_l, true, false, true}, {ctrl_l, false, false, false}, {win_l, false}}},
      {"right Ctrl with right Windows matches 17 and 91",
       {17, 91},
       {{ctrl_r, true}, {win_r, true, true, true}, {ctrl_r, false, false, false}, {win_r, false, true}}},
      {"a one-key shortcut keeps both events of its key", {122}, {{f11, true, true, true}, {f11, false, true, false}}},
      {"injected events never count",
       {17, 91},
       {{ctrl_l, true, false, std::nullopt, true},
        {win_l, true, false, std::nullopt, true},
        {win_l, false, false, std::nullopt, true}}},
      {"codes above 255 pass untouched", {17, 91}, {{300, true}, {300, false}}},
      {"after the pause a held shortcut is released at the next event, once; a kept press keeps its release",
       {17, 91},
       {{ctrl_l, true},
        {win_l, true, true, true},
        {shift_l, true, false, false, false, false},
        {shift_l, false, false, std::nullopt, false, false},
        {win_l, false, true, std::nullopt, false, false},
        {ctrl_l, false, false, std::nullopt, false, false},
        {ctrl_l, true, false, std::nullopt, false, false},
        {win_l, true, false, std::nullopt, false, false}}},
      {"a letter of a two-key shortcut passes while the other key is up",
       {17, 65},
       {{key_a, true},
        {key_a, false},
        {ctrl_l, true},
        {key_a, true, true, true},
        {key_a, false, true, false},
        {ctrl_l, false}}},
      {"releasing one key of a held two-key shortcut sends released once",
       {17, 91},
       {{ctrl_l, true},
        {win_l, true, true, true},
        {ctrl_l, false, false, false},
        {win_l, false, true},
        {ctrl_l, true},
        {ctrl_l, false}}},
  };
  for (const auto& c : cases) {
    DictationHookState machine;
    const auto keys = pack_shortcut_keys(c.keys).value();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const auto decision = machine.on_key(step.code, step.down, step.injected, keys, step.enabled);
      EXPECT_EQ(decision.kept_back, step.kept_back) << c.what << ", step " << i;
      EXPECT_EQ(decision.state_change, step.change) << c.what << ", step " << i;
    }
  }
}

TEST(DictationShortcutKeys, AcceptOneKeyOrTwoDifferentKeysFromOneTo255) {
  EXPECT_EQ(pack_shortcut_keys(std::vector<std::uint32_t>{17, 91}), 17U | (91U << 16));
  EXPECT_EQ(pack_shortcut_keys(std::vector<std::uint32_t>{255}), 255U);
  for (const auto& keys : std::vector<std::vector<std::uint32_t>>{{17, 17}, {}, {17, 91, 18}, {0}, {256}, {1, 0}}) {
    EXPECT_EQ(pack_shortcut_keys(keys), std::unexpected(std::string(invalid_shortcut_text))) << keys.size();
  }
}

TEST(DictationShortcutKeys, BecomeGrabsOnlyWhereTheOtherKeyIsAModifier) {
  struct Case {
    std::vector<std::uint32_t> keys;
    bool enabled;
    std::vector<KeyGrab> grabs;
  };
  const Case cases[] = {
      {{17, 91}, true, {{91, 17}}}, {{91, 17}, true, {{91, 17}}}, {{17, 65}, true, {{65, 17}}},
      {{122}, true, {{122, 0}}},    {{65, 66}, true, {}},         {{16, 17}, true, {}},
      {{17, 91}, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortcut_key_grabs(pack_shortcut_keys(c.keys).value(), c.enabled), c.grabs) << c.keys.front();
  }
}

}  // namespace
}  // namespace brindlemoor::voice
