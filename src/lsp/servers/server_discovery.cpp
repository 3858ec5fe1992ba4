#include "lsp/servers/server_discovery.hpp"

#include "lsp/common/lsp_paths.hpp"
#include "lsp/common/path_checks.hpp"
#include "platform/process/program_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace brindlemoor::lsp {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t winget_entry_limit = 512;

// A folder named by an environment variable; unset, empty or relative ones
// (which would name the current folder) give none.
std::optional<fs::path> folder_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  fs::path folder(value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

std::vector<fs::path> path_folders() {
  const char* path = std::getenv("PATH");
  return path == nullptr ? std::vector<fs::path>{} : platform::search_path_folders(path);
}

bool regular_file_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<std::string> texts(std::span<const std::string_view> items) { return {items.begin(), items.end()}; }

ResolvedServerCommand direct_command(const fs::path& program, const LanguageServerCatalogEntry& entry) {
  return {program, texts(entry.arguments), program};
}

std::optional<ResolvedServerCommand> through_rustup(const LanguageServerCatalogEntry& entry,
                                                    const std::optional<fs::path>& install_root) {
  if (entry.language != LspLanguage::rust || !install_root) return std::nullopt;
  if (!regular_file_exists(*install_root / rust_analyzer_marker_name)) return std::nullopt;
  auto rustup = find_language_server_executable("rustup");
  if (!rustup) return std::nullopt;
  std::vector<std::string> arguments{"run", "stable", "rust-analyzer"};
  for (auto argument : entry.arguments) arguments.emplace_back(argument);
  return ResolvedServerCommand{*rustup, std::move(arguments), *rustup};
}

// A package folder "<id>_…" of the Windows Package Manager holding the
// row's executable; folders that are links, or executables that lead out of
// their package, do not count.
std::optional<ResolvedServerCommand> through_winget_package(const LanguageServerCatalogEntry& entry) {
  const auto* winget = std::get_if<WingetInstaller>(&entry.installer);
  if (winget == nullptr) return std::nullopt;
  const auto local_data = folder_from_environment("LOCALAPPDATA");
  if (!local_data) return std::nullopt;
  const auto packages = canonical_or_none(*local_data / "Microsoft" / "WinGet" / "Packages");
  if (!packages) return std::nullopt;
  const std::string prefix = std::string(winget->package_id) + "_";

  std::error_code error;
  fs::directory_iterator it(*packages, error);
  for (std::size_t seen = 0; !error && it != fs::directory_iterator() && seen < winget_entry_limit;
       it.increment(error), ++seen) {
    const auto& item = *it;
    std::error_code status_error;
    const auto status = item.symlink_status(status_error);
    if (status_error || !fs::is_directory(status)) continue;
    if (!item.path().filename().native().starts_with(prefix)) continue;
    const auto folder = canonical_or_none(item.path());
    if (!folder || folder->parent_path() != *packages) continue;
    const auto candidate = *folder / winget->executable;
    if (!platform::is_executable_file(candidate)) continue;
    const auto canonical = canonical_or_none(candidate);
    if (!canonical || !lies_inside(*folder, *canonical)) continue;
    return direct_command(*canonical, entry);
  }
  return std::nullopt;
}

std::vector<fs::path> node_modules_folders(const std::optional<fs::path>& install_root) {
  std::vector<fs::path> folders;
  if (install_root) folders.push_back(*install_root / "node" / "node_modules");
  for (const auto& folder : path_folders()) {
    folders.push_back(folder / "node_modules");
    // A node_modules/.bin folder on the path stands for its node_modules.
    if (folder.filename() == ".bin" && folder.has_parent_path() && folder.parent_path() != folder) {
      folders.push_back(folder.parent_path());
    }
  }
  if (const auto app_data = folder_from_environment("APPDATA")) folders.push_back(*app_data / "npm" / "node_modules");
  std::ranges::sort(folders);
  folders.erase(std::ranges::unique(folders).begin(), folders.end());
  return folders;
}

std::optional<ResolvedServerCommand> through_node(const LanguageServerCatalogEntry& entry,
                                                  const std::optional<fs::path>& install_root) {
  if (!entry.node_fallback) return std::nullopt;
  const auto node = find_language_server_executable("node");
  if (!node) return std::nullopt;
  for (const auto& folder : node_modules_folders(install_root)) {
    const auto canonical_folder = canonical_or_none(folder);
    if (!canonical_folder) continue;
    for (auto script : entry.node_scripts) {
      const auto candidate = folder / script;
      if (!regular_file_exists(candidate)) continue;
      const auto canonical = canonical_or_none(candidate);
      if (!canonical || !lies_inside(*canonical_folder, *canonical)) continue;
      std::vector<std::string> arguments{strip_verbatim_prefix(*canonical)};
      for (auto argument : entry.arguments) arguments.emplace_back(argument);
      return ResolvedServerCommand{*node, std::move(arguments), *canonical};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_language_server_executable(std::string_view name) {
  auto folders = path_folders();
  if (auto cargo_home = folder_from_environment("CARGO_HOME")) {
    folders.push_back(*cargo_home / "bin");
  } else if (auto home = folder_from_environment("HOME")) {
    folders.push_back(*home / ".cargo" / "bin");
  }
  if (auto local_data = folder_from_environment("LOCALAPPDATA")) {
    folders.push_back(*local_data / "Microsoft" / "WinGet" / "Links");
  }
  for (const auto& folder : folders) {
    auto candidate = folder / name;
    if (platform::is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_installed_server_executable(const std::optional<fs::path>& install_root,
                                                         std::string_view name) {
  if (!install_root) return std::nullopt;
  const auto bin = canonical_or_none(*install_root / "bin");
  if (!bin) return std::nullopt;
  const auto candidate = *bin / name;
  if (!platform::is_executable_file(candidate)) return std::nullopt;
  auto canonical = canonical_or_none(candidate);
  if (!canonical || canonical->parent_path() != *bin) return std::nullopt;
  return canonical;
}

std::optional<fs::path> locate_npm_cli_script(const fs::path& node) {
  const fs::path script = fs::path("npm") / "bin" / "npm-cli.js";
  std::vector<fs::path> candidates;
  const auto beside = [&](const fs::path& folder) {
    candidates.push_back(folder / "node_modules" / script);
    candidates.push_back(folder / ".." / "lib" / "node_modules" / script);
  };
  const bool has_folder = node.has_parent_path();
  if (has_folder) beside(node.parent_path());
  for (const auto& folder : path_folders()) beside(folder);
  // Debian's npm package: /usr/share/nodejs/npm for /usr/bin/node.
  if (has_folder) candidates.push_back(node.parent_path() / ".." / "share" / "nodejs" / script);
  if (const auto app_data = folder_from_environment("APPDATA")) {
    candidates.push_back(*app_data / "npm" / "node_modules" / script);
  }
  for (const auto& candidate : candidates) {
    if (regular_file_exists(candidate)) return canonical_or_none(candidate).value_or(candidate);
  }
  return std::nullopt;
}

std::optional<ResolvedServerCommand> resolve_language_server_command(const LanguageServerCatalogEntry& entry,
                                                                     const std::optional<fs::path>& install_root) {
  if (auto rustup = through_rustup(entry, install_root)) return rustup;
  if (auto packaged = through_winget_package(entry)) return packaged;
  if (auto installed = find_installed_server_executable(install_root, entry.command)) {
    return direct_command(*installed, entry);
  }
  if (auto found = find_language_server_executable(entry.command)) return direct_command(*found, entry);
  return through_node(entry, install_root);
}

}  // namespace brindlemoor::lsp
