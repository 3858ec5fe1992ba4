// The questions the real agent programs ask in a terminal, as recorded from
// them (tests/fixtures/terminal_screens): each read fed as it arrived, each
// key as it was typed.

#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_output.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::terminals::agent_questions_test {
namespace {

std::filesystem::path screens_folder() {
  if (const char* fixtures = std::getenv("BM_FIXTURES")) return std::filesystem::path(fixtures) / "terminal_screens";
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "terminal_screens";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A recording: "# " comment lines; "out N" and "in N", each followed by N
// bytes and a line feed (a read of the terminal, a key typed); "expect S",
// the status after every read from the next one on ("any": not looked at
// while the screen changes over).
TEST(AgentQuestions, WaitForInputWhileTheQuestionStandsAndRunAfterTheAnswer) {
  const struct {
    std::string file, kind;
  } recordings[] = {
      {"claude.screen", "claude"},         {"codex.screen", "codex"},
      {"opencode.screen", "opencode"},     {"kilo.screen", "kilo"},
      {"cline.screen", "cline"},           {"copilot.screen", "copilot"},
      {"droid.screen", "droid"},           {"copilot-trust.screen", "copilot"},
      {"claude-shell.screen", "git-bash"}, {"cline-shell.screen", "git-bash"},
      {"cline-input.screen", "cline"},
  };
  for (const auto& [file, kind] : recordings) {
    SCOPED_TRACE(file);
    const std::string text = read_file(screens_folder() / file);
    ASSERT_FALSE(text.empty());
    TerminalSessionState session;
    session.launch.kind = kind;
    session.screen = std::make_shared<ScreenModel>(120, 40);
    session.status = TerminalStatus::running;
    std::string carry;
    std::optional<TerminalStatus> expected;
    int reads = 0, waiting = 0, checked = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t line_end = text.find('\n', at);
      ASSERT_NE(line_end, std::string::npos);
      const std::string_view line(text.data() + at, line_end - at);
      at = line_end + 1;
      if (line.starts_with("#")) continue;
      if (line.starts_with("expect ")) {
        const auto status = line.substr(7);
        expected = status == "any"             ? std::nullopt
                   : status == "waiting-input" ? std::optional(TerminalStatus::waiting_input)
                                               : std::optional(TerminalStatus::running);
        continue;
      }
      const bool read = line.starts_with("out ");
      ASSERT_TRUE(read || line.starts_with("in ")) << line;
      const auto length = static_cast<std::size_t>(std::stoul(std::string(line.substr(read ? 4 : 3))));
      const std::string_view bytes(text.data() + at, length);
      at += length + 1;
      if (!read) {
        if (interrupts_or_submits(bytes)) note_submitted_input(session);
        continue;
      }
      append_terminal_bytes(session, carry, bytes, false);
      ++reads;
      if (!expected) continue;
      ASSERT_EQ(terminal_status_text(shown_status(session)), terminal_status_text(*expected))
          << "after read " << reads << ": " << session.screen->text_for_prompts().text;
      ++checked;
      if (*expected == TerminalStatus::waiting_input) ++waiting;
    }
    EXPECT_GT(waiting, 0);
    EXPECT_GT(checked, waiting);
  }
}

}  // namespace
}  // namespace brindlemoor::terminals::agent_questions_test
