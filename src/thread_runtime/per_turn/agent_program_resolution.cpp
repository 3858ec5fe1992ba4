#include "thread_runtime/per_turn/agent_program_resolution.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/program_search.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

using support::ascii_lower;

// The extension without its dot, lower-cased; none when it is not UTF-8.
std::optional<std::string> lower_extension(const fs::path& program) {
  std::string extension = program.extension().string();
  if (!support::is_valid_utf8(extension)) return std::nullopt;
  if (!extension.empty()) extension.erase(0, 1);
  return ascii_lower(extension);
}

std::string lower_stem(const fs::path& program) { return ascii_lower(program.stem().string()); }

struct FileInfo {
  bool is_file = false;
  bool executable = false;
};

// Links followed; none when the entry cannot be read.
std::optional<FileInfo> file_info(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const bool regular = !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode);
  return FileInfo{regular, regular && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0};
}

bool is_file(const fs::path& path) {
  auto info = file_info(path);
  return info && info->is_file;
}

constexpr std::array<std::string_view, 12> refused_extensions{"js",  "sh",  "bat", "cmd", "com",  "lnk",
                                                              "ps1", "zsh", "vbs", "wsf", "bash", "fish"};

bool has_refused_extension(const std::optional<std::string>& extension) {
  return extension && std::ranges::find(refused_extensions, *extension) != refused_extensions.end();
}
// A ".cmd" shim carries the name of an agent program.
bool is_known_shim_stem(std::string_view stem) {
  for (std::size_t ordinal = 0; ordinal < agents::agent_kind_identifiers.size(); ++ordinal) {
    const auto& program =
        agents::agent_adapter_manifest_entry(static_cast<agents::AgentKind>(ordinal)).launch.turn.program;
    if (std::ranges::find(program.shim_names, stem) != program.shim_names.end()) return true;
  }
  return false;
}

// The greatest version folder (plain byte order) that holds both the
// interpreter and "index.js".
std::optional<ThreadAgentLaunch> cursor_version_launch(const fs::path& parent) {
  std::error_code error;
  fs::directory_iterator listing(parent / "versions", error);
  if (error) return std::nullopt;
  std::vector<fs::path> folders;
  for (const auto& entry : listing) {
    std::error_code entry_error;
    if (entry.is_directory(entry_error) && !entry_error) folders.push_back(entry.path());
  }
  std::ranges::sort(folders,
                    [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const auto node = *it / "node";
    const auto script = *it / "index.js";
    if (is_file(node) && is_file(script)) return ThreadAgentLaunch{node, {script}};
  }
  return std::nullopt;
}

// Beside the program, for node also in the folder above (reached through
// ".."), then on the search path.
std::optional<fs::path> find_interpreter(std::string_view name, const fs::path& parent,
                                         std::optional<std::string_view> search_path) {
  std::vector<fs::path> candidates{parent / name};
  if (name == "node") candidates.push_back(parent / ".." / name);
  for (const auto& candidate : candidates) {
    if (is_file(candidate)) return candidate;
  }
  if (!search_path) return std::nullopt;
  return platform::find_in_search_path(name, *search_path);
}

}  // namespace

bool is_directly_launchable_program(const fs::path& program) {
  if (program.empty() || has_refused_extension(lower_extension(program))) return false;
  return is_file(program);
}

std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(
    const agents::TurnProgram& facts, const fs::path& program, std::optional<std::string_view> search_path) {
  using enum ThreadAgentLaunchFailure;
  const auto extension = lower_extension(program);
  if (facts.takes_cmd_shim && extension == "cmd") {
    if (!is_known_shim_stem(lower_stem(program))) return std::unexpected(not_launchable);
    if (!is_file(program)) return std::unexpected(not_launchable);
  } else if (!is_directly_launchable_program(program)) {
    return std::unexpected(not_launchable);
  }

  const fs::path parent = program.parent_path();
  if (!facts.versioned_program.empty() && lower_stem(program) == facts.versioned_program && !parent.empty()) {
    if (auto versioned = cursor_version_launch(parent)) return *versioned;
  }
  const auto info = file_info(program);
  if (extension == "exe" || (info && info->executable && !has_refused_extension(extension)))
    return ThreadAgentLaunch{program, {}};

  if (facts.entry_script.empty()) {
    if (is_directly_launchable_program(program)) return ThreadAgentLaunch{program, {}};
    return std::unexpected(not_launchable);
  }
  if (parent.empty()) return std::unexpected(runtime_missing);
  auto interpreter = find_interpreter(facts.interpreter, parent, search_path);
  if (!interpreter) return std::unexpected(runtime_missing);
  auto script = parent / facts.entry_script;
  if (!is_file(script)) return std::unexpected(runtime_missing);
  return ThreadAgentLaunch{std::move(*interpreter), {std::move(script)}};
}

std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(const agents::TurnProgram& facts,
                                                                                       const fs::path& program) {
  const char* search_path = std::getenv("PATH");
  return resolve_thread_agent_launch(
      facts, program, search_path != nullptr ? std::optional<std::string_view>(search_path) : std::nullopt);
}

const agents::TurnProgram& thread_turn_program(ThreadAgentKind kind) {
  return agents::agent_adapter_manifest_entry(kind.agent).launch.turn.program;
}

std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(
    ThreadAgentKind kind, const fs::path& program, std::optional<std::string_view> search_path) {
  return resolve_thread_agent_launch(thread_turn_program(kind), program, search_path);
}

std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(ThreadAgentKind kind,
                                                                                       const fs::path& program) {
  return resolve_thread_agent_launch(thread_turn_program(kind), program);
}

bool check_single_line_launch_text(const std::optional<std::string_view>& text, std::size_t max_bytes) {
  if (!text) return true;
  if (text->empty() || text->size() > max_bytes) return false;
  return text->find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

}  // namespace brindlemoor::thread_runtime
