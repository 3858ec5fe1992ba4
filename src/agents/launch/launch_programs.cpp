#include "agents/launch/launch_programs.hpp"

#include "agents/detection/agent_detection.hpp"
#include "agents/detection/discovery_cache.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/program_search.hpp"
#include "support/json/json_objects.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

constexpr std::array<BuiltinTerminalProfile, 19> profiles{{
    {"powershell", "PowerShell", "powershell", "powershell.exe", false},
    {"cmd", "Command Prompt", "command", "cmd.exe", false},
    {"git-bash", "Git Bash", "git", "brindlemoor-git-bash", false},
    {"wsl", "WSL", "linux", "wsl.exe", false},
    {"codex", "Codex", "robot", "codex", true},
    {"omp", "Oh My Pi", "robot", "omp", true},
    {"command-code", "Command Code", "robot", "command-code", true},
    {"pi", "Pi", "robot", "pi", true},
    {"kilo", "Kilo Code", "robot", "kilo", true},
    {"claude", "Claude Code", "robot", "claude", true},
    {"opencode", "OpenCode", "robot", "opencode", true},
    {"copilot", "GitHub Copilot CLI", "robot", "copilot", true},
    {"goose", "Goose", "robot", "goose", true},
    {"cline", "Cline CLI", "robot", "cline", true},
    {"amp", "Amp", "robot", "amp", true},
    {"cursor", "Cursor Agent", "robot", "cursor-agent", true},
    {"droid", "Droid", "robot", "droid", true},
    {"grok", "Grok Build", "robot", "grok", true},
    {"antigravity", "Antigravity", "robot", "agy", true},
}};

}  // namespace

std::span<const BuiltinTerminalProfile> builtin_terminal_profiles() { return profiles; }

const support::RecordReader<ListedBuiltinProfile>& record_reader(support::Tag<ListedBuiltinProfile>) {
  using R = ListedBuiltinProfile;
  using support::field;
  static const support::RecordReader<R> reader(
      "ListedBuiltinProfile", support::UnknownKeys::refuse,
      {field("id", &R::id), field("kind", &R::kind), field("name", &R::name), field("icon", &R::icon),
       field("command", &R::command), field("args", &R::args), field("environment", &R::environment),
       field("builtIn", &R::built_in), field("executablePath", &R::executable_path),
       support::worded_flag_field<AvailabilityWords>("availability", &R::missing)});
  return reader;
}

nlohmann::ordered_json list_builtin_terminal_profiles() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& profile : profiles) {
    ListedBuiltinProfile listed;
    listed.id = profile.id;
    listed.kind = profile.id;
    listed.name = profile.name;
    listed.icon = profile.icon;
    listed.command = profile.command;
    if (profile.runs_agent) listed.executable_path = find_program_on_path(profile.command);
    listed.missing = profile.runs_agent && !listed.executable_path;
    list.push_back(support::write_record<nlohmann::ordered_json>(listed));
  }
  return list;
}

std::optional<std::string_view> profile_kind_program_name(std::string_view kind_word) {
  const auto& rows = agent_adapter_manifest();
  const auto row = std::ranges::find(rows, kind_word, &AgentAdapterManifest::id);
  if (row == rows.end()) return std::nullopt;
  return row->program_name;
}

namespace {

// The search path's folders, split again only when its text changes: one
// catalogue refresh looks up some thirty programs.
const std::vector<std::filesystem::path>& search_path_folders(std::string_view search_path) {
  thread_local std::optional<std::string> split_text;
  thread_local std::vector<std::filesystem::path> folders;
  if (split_text != search_path) {
    folders = platform::search_path_folders(search_path);
    split_text = std::string(search_path);
  }
  return folders;
}

}  // namespace

std::optional<std::string> find_program_on_path(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return std::nullopt;
  for (const auto& folder : search_path_folders(search_path)) {
    auto candidate = folder / program;
    if (is_usable_path_text(candidate.native()) && find_executable_cached(candidate)) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace brindlemoor::agents
