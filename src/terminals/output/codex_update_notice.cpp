#include "terminals/output/codex_update_notice.hpp"

#include "terminals/output/prompt_questions.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace brindlemoor::terminals {
namespace {

constexpr std::array<std::string_view, 3> update_commands{"openai/codex", "brew upgrade codex", "codex update"};

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view phrase) { return text.find(phrase) != text.npos; });
}

}  // namespace

bool shows_codex_update_notice(const ScreenText& screen) {
  // The screen's text is in lower case, its runs of blanks and its line ends
  // single blanks, so a notice wrapped or spaced out reads as one phrase.
  const std::string_view text = screen.text;
  return text.find("new version of codex") != text.npos || text.find("new version is ready") != text.npos ||
         contains_any(text, waiting_prompts().subspan(4)) ||
         (contains_any(text, update_commands) && text.find("update available") != text.npos);
}

}  // namespace brindlemoor::terminals
