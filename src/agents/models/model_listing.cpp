#include "agents/models/model_listing.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/model_ids.hpp"
#include "platform/process/captured_process.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/terminal_escapes.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using support::ascii_lower;

std::optional<std::string> table_candidate(ModelTable table, std::string_view line, bool in_section) {
  const auto words = support::split_white_space(line);
  switch (table) {
    case ModelTable::dash_separated: {
      const auto dash = line.find(" - ");
      if (!in_section || dash == std::string_view::npos) return std::nullopt;
      return std::string(line.substr(0, dash));
    }
    case ModelTable::bulleted:
      if (!in_section || words.size() < 2 || (words[0] != "-" && words[0] != "*")) return std::nullopt;
      return std::string(words[1]);
    case ModelTable::tab_separated: {
      const auto tab = line.find('\t');
      if (tab == std::string_view::npos) return std::nullopt;
      return std::string(line.substr(0, tab));
    }
    case ModelTable::two_space_columns:
      if (!in_section || words.size() < 2 || !line.substr(words[0].size()).starts_with("  ")) return std::nullopt;
      return std::string(words[0]);
    case ModelTable::provider_model_rows:
      if (!in_section || words.size() < 4) return std::nullopt;
      return std::string(words[0]) + "/" + std::string(words[1]);
    case ModelTable::none:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::string strip_ansi_from_cli_output(std::string_view text) {
  return support::remove_escape_sequences(text, support::EscapeForms::control_sequences);
}

std::optional<std::string> run_model_listing_command(const AgentLaunchCommand& command,
                                                     const std::filesystem::path& folder) {
  platform::ProcessInvocation invocation;
  invocation.program = command.program.string();
  invocation.arguments = command.args;
  invocation.working_folder = folder;
  invocation.environment = {{"NO_COLOR", "1"}};
  invocation.time_limit = model_listing_time_limit;
  invocation.max_output_bytes = max_model_listing_bytes;
  auto output = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!output || output->truncated) return std::nullopt;
  return std::move(output->standard_output);
}

std::vector<std::string> model_listing_lines(std::string_view output) {
  const std::string plain = strip_ansi_from_cli_output(output);
  std::vector<std::string> lines;
  std::string_view rest = plain;
  while (true) {
    const auto newline = rest.find('\n');
    lines.emplace_back(support::trim_white_space(rest.substr(0, newline)));
    if (newline == std::string_view::npos) return lines;
    rest.remove_prefix(newline + 1);
  }
}

std::vector<std::string> parse_line_models(const std::vector<std::string>& lines) {
  std::set<std::string> models;
  for (const auto& line : lines) {
    if (models.size() >= max_model_entries) break;
    if (line.size() < 3 || line.size() > max_model_id_bytes || line.find('/') == std::string::npos ||
        support::has_white_space_or_control(line) || !is_valid_model_id(line)) {
      continue;
    }
    models.insert(line);
  }
  return {models.begin(), models.end()};
}

std::vector<std::string> parse_text_table_models(AgentKind kind, const std::vector<std::string>& lines) {
  const ModelTable table = agent_adapter_manifest_entry(kind).launch.model_table;
  std::vector<std::string> candidates;
  bool in_section = false;
  for (const auto& line : lines) {
    if (candidates.size() >= max_model_entries) break;
    const auto lower = ascii_lower(line);
    if (table == ModelTable::two_space_columns && lower.starts_with("pass the full id")) break;
    if (lower.starts_with("available models") ||
        (table == ModelTable::provider_model_rows && lower.starts_with("provider") &&
         lower.find("model") != std::string::npos)) {
      in_section = true;
      continue;
    }
    if (auto candidate = table_candidate(table, line, in_section)) candidates.push_back(std::move(*candidate));
  }
  return collect_model_entries(candidates);
}

std::vector<std::string> parse_json_line_models(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("models")) continue;
    return parse_model_list_response(value["models"], "id", true);
  }
  return {};
}

std::vector<std::string> parse_droid_help_models(const std::vector<std::string>& lines) {
  std::vector<std::string> models;
  bool in_section = false;
  for (const auto& line : lines) {
    if (models.size() >= max_model_entries) break;
    if (!in_section) {
      in_section = line == "Available Models:";
      continue;
    }
    if (line == "Model details:" || (!models.empty() && line.ends_with(':'))) break;
    const auto words = support::split_white_space(line);
    if (words.empty() || !is_valid_model_id(words[0])) continue;
    if (std::ranges::find(models, words[0]) == models.end()) models.emplace_back(words[0]);
  }
  return models;
}

}  // namespace brindlemoor::agents
