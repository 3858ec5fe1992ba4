#include "terminals/output/prompt_title.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::terminals {
namespace {

std::optional<std::string> title_of(const std::vector<std::string>& inputs) {
  PromptTitleTracker tracker;
  std::optional<std::string> title;
  for (const auto& input : inputs) {
    if (!title) title = feed_prompt_title_tracker(tracker, input);
  }
  return title;
}

TEST(PromptTitle, DerivesTheTitleOfTheFirstRealRequest) {
  const std::string long_word(150, 'x');
  struct Case {
    std::vector<std::string> inputs;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases{
      {{"please fix the failing login test", "\r"}, "fix the failing login test"},
      {{"Can You Please check this\r"}, "check this"},
      {{"yes\r"}, std::nullopt},
      {{"/help\r"}, std::nullopt},
      {{"ok\r"}, std::nullopt},
      {{"yes\r", "/help\r", "ok\r", "rename the parser module\r"}, "rename the parser module"},
      {{long_word + "\r"}, std::string(64, 'x') + "\u2026"},
      {{"\x1b[A\r"}, std::nullopt},  // a line recalled from history
      {{"\x1b[200~fix\nthe build\x1b[201~\r"}, "fix the build"},
      {{"helo", "\x1b[D", "l", "\x1b[F", " world", "\r"}, "hello world"},
      {{"  spaced    out  request  \r"}, "spaced out request"},
      {{"tab\tcompletion\r"}, std::nullopt},  // a tab completes: the line is no longer followed
      {{"typo\x7f\x7f\x7f"
        "est this\r"},
       "test this"},
      {{"gone\x15kept request\r"}, "kept request"},
      {{"first second\x17\x17third\r"}, "third"},
      {{"\x1b]0;ignored title\x07real request\r"}, "real request"},
      {{"keep\x1b[Ithis\r"}, "keepthis"},
      {{"\x1b[Bdown\r", "then this\r"}, "then this"},
      {{"Yes, Proceed\r"}, std::nullopt},
      {{"a1 b2\r"}, std::nullopt},  // two letters only
  };
  for (const auto& [inputs, title] : cases) {
    EXPECT_EQ(title_of(inputs), title) << inputs.front();
  }
}

TEST(PromptTitle, CutsALongRequestAtItsLastSpaceWhenThatIsPastTheMiddle) {
  // The first 64 characters end inside "interface"; the space before it lies past their middle.
  const std::string request = "refactor the storage layer so that every query goes through interface";
  const std::string expected = "refactor the storage layer so that every query goes through\u2026";
  EXPECT_EQ(title_of({request + "\r"}), expected);

  // 100 bytes come before 64 characters: 40 two-byte letters and a space, then more.
  const std::string wide = std::string(20, 'a') + " " + [] {
    std::string letters;
    for (int i = 0; i < 45; ++i) letters += "\xC3\xA9";
    return letters;
  }();
  const auto title = title_of({wide + "\r"});
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(
      *title, std::string(20, 'a') + " " + [] {
        std::string letters;
        for (int i = 0; i < 39; ++i) letters += "\xC3\xA9";
        return letters;
      }() + "\u2026");
}

TEST(PromptTitle, AFullLineTakesNoMoreCharactersAndGivesNoTitle) {
  PromptTitleTracker tracker;
  const std::string full(4096, 'a');
  EXPECT_FALSE(feed_prompt_title_tracker(tracker, full).has_value());
  EXPECT_EQ(tracker.line.size(), 4096U);
  EXPECT_FALSE(tracker.untracked);
  EXPECT_FALSE(feed_prompt_title_tracker(tracker, "b").has_value());
  EXPECT_EQ(tracker.line.size(), 4096U);
  EXPECT_TRUE(tracker.untracked);
  EXPECT_FALSE(feed_prompt_title_tracker(tracker, "\r").has_value());
  EXPECT_EQ(feed_prompt_title_tracker(tracker, "next request\r"), "next request");
}

TEST(PromptTitle, StopsAtTheFirstTitleAndThenStaysDone) {
  PromptTitleTracker tracker;
  EXPECT_EQ(feed_prompt_title_tracker(tracker, "first request\rsecond request\r"), "first request");
  EXPECT_TRUE(tracker.done);
  EXPECT_FALSE(feed_prompt_title_tracker(tracker, "third request\r").has_value());
}

TEST(PromptTitle, TruncatesTextToAByteLength) {
  EXPECT_EQ(truncate_prompt_title_text("hello world", 5), "hello");
  EXPECT_EQ(truncate_prompt_title_text("hello", 50), "hello");
}

}  // namespace
}  // namespace brindlemoor::terminals
