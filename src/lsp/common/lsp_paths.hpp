#pragma once
// The path rules every language-server operation shares: file URIs of
// workspace paths, the workspace-relative paths the editor names, and the
// mapping of a server's file URI back into the workspace.

#include "lsp/servers/lsp_language.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

// The path as text, without a Windows verbatim prefix. Linux paths have
// none, so the text comes back unchanged.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

// "file://" and the canonical path, each component percent-encoded.
std::expected<std::string, std::string> path_to_file_uri(const std::filesystem::path& path);

// "src/main.ts" and the like: 1 to 4096 bytes, '/'-separated, no empty, "."
// or ".." part, not absolute, no drive and no backslash.
std::expected<void, std::string> validate_lsp_relative_path(std::string_view path);

// The workspace-relative path of the existing file a server's URI names
// under `root` (canonical); none for another scheme or host, a missing file
// or a file outside the root.
std::optional<std::string> workspace_relative_path_from_uri(const std::filesystem::path& root, std::string_view uri);

// {"tsserver":{"path":…}} naming the TypeScript that the install root holds,
// for the TypeScript and JavaScript servers; null otherwise.
nlohmann::json typescript_initialization_options(LspLanguage language,
                                                 const std::optional<std::filesystem::path>& install_root);

}  // namespace brindlemoor::lsp
