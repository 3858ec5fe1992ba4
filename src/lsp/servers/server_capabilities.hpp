#pragma once
// What the editor is told about every catalogue language on this machine:
// whether its server starts here and from where, and whether and how a
// one-click installation can be offered. Nothing is cached; every answer
// searches again.

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

// {"languages": [...]}: one entry per catalogue row, in catalogue order.
nlohmann::json language_capabilities(const std::optional<std::filesystem::path>& install_root);

// Whether the SDK folder beside `dotnet` holds a real folder (not a link)
// whose name before its first "." is a version of 10 or newer.
bool has_dotnet_10_sdk(const std::filesystem::path& dotnet);

}  // namespace brindlemoor::lsp
