#include "agents/launch/user_text.hpp"

#include <fmt/format.h>

#include <utility>

#include "agents/manifest/agent_manifest.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agents {
namespace {

bool reads_as_option(std::string_view text) { return text.starts_with('-'); }

}  // namespace

std::expected<void, std::string> check_user_text(AgentKind kind, std::string_view text) {
  const auto& row = agent_adapter_manifest_entry(kind);
  if (row.launch.user_text != UserTextForm::plain_only || !reads_as_option(text)) return {};
  return std::unexpected(fmt::format(
      "{} cannot be handed a prompt that begins with \"-\" without reading it as an option. Begin the prompt with "
      "other text.",
      row.display_name));
}

void hand_over_user_text(AgentKind kind, std::vector<std::string>& arguments, std::size_t index) {
  if (index >= arguments.size()) return;
  const auto& facts = agent_adapter_manifest_entry(kind).launch;
  const auto at = arguments.begin() + static_cast<std::ptrdiff_t>(index);
  switch (facts.user_text) {
    case UserTextForm::after_end_of_options:
    case UserTextForm::after_end_of_options_spaced: {
      std::string text = std::move(*at);
      arguments.erase(at);
      if (facts.user_text == UserTextForm::after_end_of_options_spaced && !support::contains_white_space(text)) {
        text += ' ';
      }
      arguments.emplace_back("--");
      arguments.push_back(std::move(text));
      return;
    }
    case UserTextForm::leading_space:
      if (reads_as_option(*at) || at->starts_with('@')) at->insert(0, 1, ' ');
      return;
    case UserTextForm::attached_to_flag: {
      // A text behind `prompt_prefix` is attached already.
      if (facts.prompt_flag.empty() || index == 0 || arguments[index - 1] != facts.prompt_flag) return;
      std::string text = std::move(*at);
      arguments.erase(at);
      arguments[index - 1] += '=';
      arguments[index - 1] += text;
      return;
    }
    case UserTextForm::plain_only:
      return;
  }
}

std::vector<std::string> user_text_arguments(AgentKind kind, std::string text) {
  const std::string_view flag = agent_adapter_manifest_entry(kind).launch.prompt_flag;
  std::vector<std::string> arguments;
  if (!flag.empty()) arguments.emplace_back(flag);
  arguments.push_back(std::move(text));
  hand_over_user_text(kind, arguments, arguments.size() - 1);
  return arguments;
}

}  // namespace brindlemoor::agents
