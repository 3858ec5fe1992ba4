#pragma once
// Turning a server definition into a command line on this machine: a server
// installed into the application's install root, one the Windows Package
// Manager placed in the user's local data, one on the search path, or a
// Node.js script in a node_modules folder. Discovery never fails: a missing
// variable, folder or file only makes that candidate not count.

#include "lsp/servers/server_catalogue.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::lsp {

// In the install root: once it is there, rust-analyzer runs through rustup's
// stable toolchain.
inline constexpr std::string_view rust_analyzer_marker_name = "rustup-rust-analyzer-stable";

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

// npm's command-line script for the given `node`: beside it, then below
// every PATH folder, then where Debian's npm package keeps it, then below
// APPDATA; the first regular file, canonical when that can be had.
std::optional<std::filesystem::path> locate_npm_cli_script(const std::filesystem::path& node);

}  // namespace brindlemoor::lsp
