#include "terminals/launch/assigned_skills.hpp"

#include "agents/mcp/inline_configuration.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "platform/file_bytes.hpp"
#include "support/text/utf8.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/sessions/terminal_errors.hpp"

#include <algorithm>
#include <optional>
#include <ranges>
#include <system_error>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using Kind = workspaces::TerminalProfileKind;
using Failed = std::unexpected<ipc::CommandError>;

constexpr std::size_t max_slug_bytes = 64;
constexpr std::string_view antigravity_skills_prompt =
    "Load these Brindlemoor-assigned skills for this session. Do not take project actions yet.";
constexpr std::string_view cursor_plugin_schema = "https://cursor.com/schemas/agent-plugin/1.0.0.json";

Failed operation_failed() { return Failed(terminal_operation_failed()); }

bool write_text_file(const std::filesystem::path& path, std::string_view text) {
  return platform::write_file_bytes(path, text).has_value();
}

bool create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

void front(std::vector<std::string>& args, std::vector<std::string> inserted) {
  insert_after_interpreter_prefix(args, inserted);
}

std::expected<void, ipc::CommandError> write_opencode_skills(const std::filesystem::path& folder,
                                                             std::map<std::string, std::string>& environment,
                                                             const AgentTerminalContext& context) {
  const auto skills = folder / "opencode-skills";
  if (auto written = write_skill_folders(skills, context.assigned_skills); !written) return written;
  nlohmann::json configuration = nlohmann::json::object();
  const std::string variable(agents::opencode_configuration_variable);
  if (const auto present = environment.find(variable); present != environment.end()) {
    auto parsed = nlohmann::json::parse(present->second, nullptr, false);
    if (!parsed.is_discarded()) configuration = std::move(parsed);
  }
  if (!add_opencode_skills_path(configuration, skills.string()) ||
      !agents::set_inline_configuration(environment, variable, configuration)) {
    return operation_failed();
  }
  return {};
}

void add_copilot_instructions_folder(const std::filesystem::path& folder,
                                     std::map<std::string, std::string>& environment) {
  auto& value = environment["COPILOT_CUSTOM_INSTRUCTIONS_DIRS"];
  auto folders = split_comma_list(value);
  const std::string own = folder.string();
  if (std::ranges::find(folders, own) == folders.end()) folders.push_back(own);
  std::string joined;
  for (const auto& entry : folders) {
    if (!joined.empty()) joined += ',';
    joined += entry;
  }
  value = std::move(joined);
}

std::expected<void, ipc::CommandError> write_amp_skills(const std::filesystem::path& folder,
                                                        std::vector<std::string>& args,
                                                        const AgentTerminalContext& context) {
  const auto skills = folder / "amp-skills";
  if (auto written = write_skill_folders(skills, context.assigned_skills); !written) return written;
  const auto settings = folder / "amp-settings.json";
  nlohmann::ordered_json content{{"amp.skills.path", skills.string()}};
  std::string text;
  try {
    text = content.dump(2);
  } catch (const nlohmann::json::exception&) {
    return operation_failed();
  }
  if (!write_text_file(settings, text)) return operation_failed();
  front(args, {"--settings-file", settings.string()});
  return {};
}

std::expected<void, ipc::CommandError> write_cursor_plugin(const std::filesystem::path& folder,
                                                           std::vector<std::string>& args,
                                                           const AgentTerminalContext& context) {
  const auto plugin = folder / "cursor-plugin";
  if (auto written = write_skill_folders(plugin / "skills", context.assigned_skills); !written) return written;
  const nlohmann::ordered_json manifest{{"$schema", cursor_plugin_schema},
                                        {"name", "brindlemoor-assigned-skills"},
                                        {"description", "Skills assigned to this Brindlemoor terminal."},
                                        {"version", "1.0.0"},
                                        {"author", {{"name", "Brindlemoor"}}}};
  if (!write_text_file(plugin / "plugin.json", manifest.dump(2))) return operation_failed();
  front(args, {"--plugin-dir", plugin.string()});
  return {};
}

}  // namespace

std::filesystem::path terminal_capability_folder(const std::filesystem::path& capabilities_root,
                                                 std::string_view terminal_id) {
  std::string name;
  std::size_t index = 0;
  while (index < terminal_id.size()) {
    const auto byte = static_cast<unsigned char>(terminal_id[index]);
    if (byte < 0x80) {
      const char c = terminal_id[index];
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      name += kept ? c : '_';
      ++index;
    } else {
      // One "_" per character, however many bytes it takes.
      name += '_';
      ++index;
      while (index < terminal_id.size() && support::is_continuation_byte(terminal_id[index])) {
        ++index;
      }
    }
  }
  return capabilities_root / "terminal-capabilities" / name;
}

bool is_valid_skill_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > max_slug_bytes) return false;
  if (slug.front() == '-' || slug.back() == '-' || slug.find("--") != std::string_view::npos) return false;
  return std::ranges::all_of(slug, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::expected<void, ipc::CommandError> write_skill_folders(const std::filesystem::path& folder,
                                                           const std::vector<AssignedSkill>& skills) {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
    std::filesystem::remove_all(folder, error);
    if (error) return operation_failed();
  }
  if (!create_folder(folder)) return operation_failed();
  for (const auto& skill : skills) {
    if (!is_valid_skill_slug(skill.slug) || skill.markdown.empty()) return Failed(invalid_terminal_request());
    const auto skill_folder = folder / skill.slug;
    if (!create_folder(skill_folder) || !write_text_file(skill_folder / "SKILL.md", skill.markdown)) {
      return operation_failed();
    }
  }
  return {};
}

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> parts;
  for (const auto part : std::views::split(text, ',')) {
    const auto trimmed = support::trim_white_space(std::string_view(part.begin(), part.end()));
    if (!trimmed.empty()) parts.emplace_back(trimmed);
  }
  return parts;
}

std::expected<void, ipc::CommandError> write_assigned_skills(Kind kind, std::string_view terminal_id,
                                                             const std::filesystem::path& capabilities_root,
                                                             std::vector<std::string>& args,
                                                             std::map<std::string, std::string>& environment,
                                                             AgentTerminalContext& context) {
  if (!context.assigned_skills_text) return {};
  const std::string& text = *context.assigned_skills_text;
  const auto& facts = profile_terminal_facts(kind);
  if (agents::skills_on_command_line(facts.skills) && text.size() > max_command_line_skills_bytes) {
    return Failed(invalid_terminal_request());
  }
  const auto folder = terminal_capability_folder(capabilities_root, terminal_id);
  if (!create_folder(folder)) return operation_failed();
  const auto skills_file = folder / "assigned-skills.md";
  if (!write_text_file(skills_file, text)) return operation_failed();
  environment[std::string(skills_file_variable)] = skills_file.string();

  using Skills = agents::SkillInjection;
  const std::string flag(facts.skills_flag);
  switch (facts.skills) {
    case Skills::developer_instructions: {
      const auto quoted = agents::quote_json_string(text);
      if (!quoted) return operation_failed();
      front(args, {"-c", "developer_instructions=" + *quoted});
      break;
    }
    case Skills::file_argument:
      front(args, {flag, skills_file.string()});
      break;
    case Skills::opencode_config:
      return write_opencode_skills(folder, environment, context);
    case Skills::interactive_prompt:
      front(args, {flag, std::string(antigravity_skills_prompt) + "\n\n" + text});
      break;
    case Skills::instructions_folder:
      if (!write_text_file(folder / "AGENTS.md", text)) return operation_failed();
      add_copilot_instructions_folder(folder, environment);
      break;
    case Skills::message_file_variable:
      environment["GOOSE_MOIM_MESSAGE_FILE"] = skills_file.string();
      break;
    case Skills::text_argument:
      front(args, {flag, text});
      break;
    case Skills::amp_skills:
      return write_amp_skills(folder, args, context);
    case Skills::cursor_plugin:
      return write_cursor_plugin(folder, args, context);
    case Skills::none:
      break;
  }
  return {};
}

}  // namespace brindlemoor::terminals
