#include "terminals/output/prompt_questions.hpp"

#include "agents/manifest/agent_manifest.hpp"

#include <algorithm>
#include <array>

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

}  // namespace

std::span<const std::string_view> waiting_prompts() { return prompt_patterns; }

bool question_stands(const ScreenText& screen, std::string_view kind) {
  const auto stands = [&](std::string_view phrase) { return screen.holds_fresh(phrase); };
  return std::ranges::any_of(prompt_patterns, stands) ||
         std::ranges::any_of(agents::agent_terminal_facts(kind).question_phrases, stands);
}

}  // namespace brindlemoor::terminals
