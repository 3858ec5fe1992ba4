#pragma once
// The one-click installation of a catalogue language server into the
// application's own install root (npm, Go and .NET tools, the rust-analyzer
// marker) or through the user's package manager, after which the sessions of
// every language sharing that server start again on the new install.

#include "lsp/servers/lsp_language.hpp"
#include "lsp/sessions/language_server_session.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

struct LanguageServerInstallation {
  // Of the command resolved after the installation.
  std::string executable;
  LspLanguage language = LspLanguage::typescript;
  // The row's display name and " is installed and ready".
  std::string message;
};

nlohmann::json language_server_installation_to_json(const LanguageServerInstallation& installation);

// Holds the manager's install lock throughout; the sessions of the
// language's group are stopped only after the installer succeeded.
std::expected<LanguageServerInstallation, std::string> install_language_server(LanguageServerManager& manager,
                                                                               LspLanguage language);

// Creates `name` ("node" or "bin") in the canonical install root and answers
// its canonical path, provided it lies directly in that root.
std::expected<std::filesystem::path, std::string> prepare_install_subdirectory(
    const std::filesystem::path& canonical_root, std::string_view name);

}  // namespace brindlemoor::lsp
