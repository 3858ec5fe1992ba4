#include "runs/lifecycle/resume_prompt.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/text/utf8.hpp"

namespace brindlemoor::runs {
namespace {

using events::CanonicalEvent;
using events::CanonicalEventKind;

CanonicalEvent event(CanonicalEventKind kind, std::optional<std::string> role, std::string text) {
  CanonicalEvent made;
  made.kind = kind;
  made.role = std::move(role);
  made.text = std::move(text);
  return made;
}

constexpr std::string_view fallback =
    "No structured provider transcript was available; continue from the preserved worktree.";

TEST(ResumePromptTest, WithoutConversationTheFallbackStands) {
  const std::vector<CanonicalEvent> events{event(CanonicalEventKind::Reasoning, "agent", "thinking"),
                                           event(CanonicalEventKind::AssistantMessage, "assistant", " \n\t ")};
  EXPECT_EQ(build_resume_prompt("Fix it", events, "Go on"),
            "Continue the same Brindlemoor task using the preserved worktree.\n\nOriginal task:\nFix it\n\n"
            "Previous session context:\n" +
                std::string(fallback) + "\n\nNew instruction:\nGo on");
}

TEST(ResumePromptTest, ConversationLinesKeepTheirOrderAndRoles) {
  const std::vector<CanonicalEvent> events{event(CanonicalEventKind::UserMessage, "user", " hello "),
                                           event(CanonicalEventKind::ToolStarted, "tool", "ls"),
                                           event(CanonicalEventKind::ToolResult, std::nullopt, "two files"),
                                           event(CanonicalEventKind::TurnFailed, "assistant", "crashed")};
  const std::string prompt = build_resume_prompt("p", events, "n");
  EXPECT_NE(prompt.find("context:\nuser: hello\n\nagent: two files\n\nassistant: crashed\n\nNew"), std::string::npos)
      << prompt;
}

TEST(ResumePromptTest, CutsCountCharactersAndNeverSplitOne) {
  const std::string original = std::string(3999, 'a') + "\u00e9" + std::string(1000, 'b');
  const std::string prompt = build_resume_prompt(original, {}, "x");
  EXPECT_NE(prompt.find(std::string(3999, 'a') + "\u00e9\n\nPrevious"), std::string::npos);

  // The newest lines fill the 12000-character budget; older ones are dropped.
  const std::vector<CanonicalEvent> events{event(CanonicalEventKind::UserMessage, "user", "oldest"),
                                           event(CanonicalEventKind::AssistantMessage, "a", std::string(11000, 'y')),
                                           event(CanonicalEventKind::AssistantMessage, "a", std::string(2000, 'z'))};
  const std::string context = build_resume_prompt("p", events, "n");
  EXPECT_EQ(context.find("oldest"), std::string::npos);
  EXPECT_NE(context.find("a: " + std::string(2000, 'z')), std::string::npos);
  EXPECT_NE(context.find("a: " + std::string(9997 - 3, 'y') + "\n\na: z"), std::string::npos);

  const std::string instruction = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "\u00fc";
    return text;
  }();
  const std::string cut = build_resume_prompt("p", {}, instruction);
  EXPECT_EQ(support::count_chars(cut), 19500u);
  EXPECT_TRUE(support::is_valid_utf8(cut));
}

std::vector<std::string> all_lines(std::span<const CanonicalEvent> events) {
  ResumeTranscriptLines transcript(events);
  std::vector<std::string> lines;
  while (auto line = transcript.next()) lines.push_back(std::move(*line));
  EXPECT_EQ(transcript.next(), std::nullopt);
  return lines;
}

TEST(ResumeTranscriptLinesTest, TheNewestLinesComeFirstWithinTheCharacterBudget) {
  using enum CanonicalEventKind;
  // Newest 11990 characters, then an older line of 50: it keeps its first 10, and nothing older comes.
  const std::string newest = "agent: " + std::string(11983, 'n');
  const std::vector<CanonicalEvent> split{event(UserMessage, "user", "oldest"),
                                          event(UserMessage, "user", "  " + std::string(44, 'o') + "  "),
                                          event(AssistantMessage, std::nullopt, std::string(11983, 'n'))};
  EXPECT_EQ(all_lines(split), (std::vector<std::string>{newest, "user: oooo"}));

  const std::vector<CanonicalEvent> skipped{event(Reasoning, "agent", "thinking"), event(ToolResult, "", "done"),
                                            event(TurnFailed, "agent", " \t\n "),
                                            event(AssistantDelta, "agent", "partial")};
  EXPECT_EQ(all_lines(skipped), (std::vector<std::string>{": done"}));
  EXPECT_TRUE(all_lines({}).empty());

  // Characters are counted, not bytes: 12000 three-byte characters come whole and spend the budget.
  std::string wide;
  for (int i = 0; i < 11993; ++i) wide += "\u20ac";
  const std::vector<CanonicalEvent> full{event(UserMessage, "user", "older"), event(UserMessage, "agent", wide)};
  const auto lines = all_lines(full);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(support::count_chars(lines[0]), 12000U);

  const std::vector<CanonicalEvent> long_one{event(UserMessage, "user", std::string(15000, 'x'))};
  const auto cut = all_lines(long_one);
  ASSERT_EQ(cut.size(), 1U);
  EXPECT_EQ(cut[0], "user: " + std::string(11994, 'x'));
}

TEST(RecentRunOutputTest, JoinsTheLastChunksOldestFirst) {
  std::vector<events::RunOutputChunk> chunks(4);
  for (int i = 0; i < 4; ++i) chunks[static_cast<std::size_t>(i)].text = std::to_string(i);
  EXPECT_EQ(recent_run_output_text(chunks, 2), "23");
  EXPECT_EQ(recent_run_output_text(chunks, 24), "0123");
  EXPECT_EQ(recent_run_output_text(chunks, 0), "");
}

}  // namespace
}  // namespace brindlemoor::runs
