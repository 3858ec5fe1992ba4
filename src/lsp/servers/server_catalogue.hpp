#pragma once
// The built-in server definition of every language: which program serves it,
// with which arguments and file extensions, how it can be installed and what
// the user is told when it is missing.

#include "lsp/servers/lsp_language.hpp"

#include <span>
#include <string_view>
#include <variant>

namespace brindlemoor::lsp {

struct NpmInstaller {
  // "<package>@<version>" each.
  std::span<const std::string_view> packages;
};
struct RustupComponentInstaller {
  std::string_view component;
};
struct GoInstallInstaller {
  // "<module path>@v<version>".
  std::string_view module;
};
struct DotnetToolInstaller {
  std::string_view package_id;
  std::string_view version;
};
struct WingetInstaller {
  std::string_view package_id;
  // The executable, relative to the package folder.
  std::string_view executable;
  std::string_view version;
};
struct ManualInstaller {
  std::string_view instructions;
};

using LanguageServerInstaller = std::variant<NpmInstaller, RustupComponentInstaller, GoInstallInstaller,
                                             DotnetToolInstaller, WingetInstaller, ManualInstaller>;

struct LanguageServerCatalogEntry {
  LspLanguage language;
  std::string_view display_name;
  // The program searched for.
  std::string_view command;
  // Passed after the program, or after the script of a Node.js server.
  std::span<const std::string_view> arguments;
  // Without the dot.
  std::span<const std::string_view> extensions;
  LanguageServerInstaller installer;
  // Relative to a node_modules folder.
  std::span<const std::string_view> node_scripts;
  // Whether Node.js may run the script when the command is not found.
  bool node_fallback = false;
  std::string_view setup_hint;
};

// All rows, in language order.
std::span<const LanguageServerCatalogEntry> language_server_catalogue();

// The row of `language`; every language has one.
const LanguageServerCatalogEntry& language_server_definition(LspLanguage language);

}  // namespace brindlemoor::lsp
