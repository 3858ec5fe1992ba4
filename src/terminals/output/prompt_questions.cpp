#include "terminals/output/prompt_questions.hpp"

#include "agents/manifest/agent_manifest.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace brindlemoor::terminals {
namespace {

constexpr std::array<std::string_view, 20> prompt_patterns{
    "do you trust the contents of this directory",
    "do you trust the files in this folder",
    "trust this folder",
    "press enter to continue",
    "would you like to update",
    "press enter to update",
    "would you like to run the following command",
    "would you like to make the following edits",
    "do you want to proceed?",
    "do you want to make this edit",
    "allow execution of",
    "allow this command",
    "allow this tool",
    "permission required",
    "waiting for your approval",
    "waiting for user input",
    "enter to select",
    "enter to confirm",
    "[y/n]",
    "(y/n)",
};

// Every agent kind's own questions, each once: an agent program typed at a
// shell's prompt asks them there as it does in a terminal of its own.
std::span<const std::string_view> every_agent_question() {
  static const std::vector<std::string_view> phrases = [] {
    std::vector<std::string_view> all;
    for (const auto& row : agents::agent_adapter_manifest()) {
      for (const auto phrase : row.terminal.question_phrases) {
        if (std::ranges::find(all, phrase) == all.end()) all.push_back(phrase);
      }
    }
    return all;
  }();
  return phrases;
}

}  // namespace

std::span<const std::string_view> waiting_prompts() { return prompt_patterns; }

bool question_stands(const ScreenText& screen, std::string_view kind) {
  const auto stands = [&](std::string_view phrase) { return screen.holds_fresh(phrase); };
  const auto own =
      agents::find_agent_kind(kind) ? agents::agent_terminal_facts(kind).question_phrases : every_agent_question();
  return std::ranges::any_of(prompt_patterns, stands) || std::ranges::any_of(own, stands);
}

}  // namespace brindlemoor::terminals
