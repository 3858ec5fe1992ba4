#pragma once
// Turning a server definition into a command line on this machine: a server
// installed into the application's install root, one the Windows Package
// Manager placed in the user's local data, one on the search path, or a
// Node.js script in a node_modules folder. Discovery never fails: a missing
// variable, folder or file only makes that candidate not count.

#include "lsp/server_catalogue.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::lsp {

struct ResolvedServerCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // The file that implements the server: the program, or a Node.js script.
  std::filesystem::path executable;
};

std::optional<ResolvedServerCommand> resolve_language_server_command(
    const LanguageServerCatalogEntry& entry, const std::optional<std::filesystem::path>& install_root);

// The machine-wide folders: PATH, then the Cargo folder, then the Windows
// Package Manager's link folder.
std::optional<std::filesystem::path> find_language_server_executable(std::string_view name);

// The install root's "bin" folder only; the canonical file.
std::optional<std::filesystem::path> find_installed_server_executable(
    const std::optional<std::filesystem::path>& install_root, std::string_view name);

}  // namespace brindlemoor::lsp
