#include "lsp/servers/server_capabilities.hpp"

#include "lsp/servers/server_catalogue.hpp"
#include "lsp/servers/server_discovery.hpp"
#include "support/text/decimal_text.hpp"
#include "support/text/utf8.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include <sys/stat.h>

namespace brindlemoor::lsp {
namespace fs = std::filesystem;

namespace {

using nlohmann::json;

constexpr std::uint64_t first_supported_dotnet_sdk = 10;

// Whether an installation can run here, and if not, what the user must
// install first; `scope` says where an installation goes.
struct InstallOffer {
  bool can_install = false;
  std::string_view prerequisite;
  std::string_view scope;
};

bool npm_is_present() {
  const auto node = find_language_server_executable("node");
  return node && locate_npm_cli_script(*node);
}

bool dotnet_10_is_present() {
  const auto dotnet = find_language_server_executable("dotnet");
  return dotnet && has_dotnet_10_sdk(*dotnet);
}

InstallOffer install_offer(const LanguageServerInstaller& installer) {
  return std::visit(
      [](const auto& method) -> InstallOffer {
        using Kind = std::decay_t<decltype(method)>;
        if constexpr (std::is_same_v<Kind, NpmInstaller>) {
          return {npm_is_present(), "Install Node.js with npm first.", "Brindlemoor app data"};
        } else if constexpr (std::is_same_v<Kind, RustupComponentInstaller>) {
          return {find_language_server_executable("rustup").has_value(), "Install rustup first.",
                  "Stable Rust toolchain"};
        } else if constexpr (std::is_same_v<Kind, GoInstallInstaller>) {
          return {find_language_server_executable("go").has_value(), "Install the Go toolchain first.",
                  "Brindlemoor app data"};
        } else if constexpr (std::is_same_v<Kind, DotnetToolInstaller>) {
          return {dotnet_10_is_present(), "Install the .NET 10 SDK or newer first.", "Brindlemoor app data"};
        } else if constexpr (std::is_same_v<Kind, WingetInstaller>) {
          return {find_language_server_executable("winget").has_value(),
                  "Windows Package Manager (winget) is required for one-click installation.",
                  "Windows Package Manager"};
        } else {
          return {false, method.instructions, "System toolchain"};
        }
      },
      installer);
}

json json_texts(std::span<const std::string_view> items) {
  json array = json::array();
  for (auto item : items) array.push_back(item);
  return array;
}

json language_capability(const LanguageServerCatalogEntry& entry, const std::optional<fs::path>& install_root) {
  const auto resolved = resolve_language_server_command(entry, install_root);
  const auto offer = install_offer(entry.installer);
  return {
      {"available", resolved.has_value()},
      {"canInstall", offer.can_install},
      {"executable", resolved ? json(support::decode_lossy(resolved->executable.native())) : json(nullptr)},
      {"extensions", json_texts(entry.extensions)},
      {"installPrerequisite", offer.can_install ? json(nullptr) : json(offer.prerequisite)},
      {"installScope", offer.scope},
      {"language", lsp_language_name(entry.language)},
      {"runtime", entry.node_fallback ? "node" : "native"},
      {"serverName", entry.display_name},
      {"setupHint", entry.setup_hint},
  };
}

// "10.0.100" and "10.0.100-rc.1" count; "10-preview" does not.
bool names_supported_sdk(std::string_view name) {
  const auto major = support::parse_decimal_u64(name.substr(0, name.find('.')));
  return major && *major <= std::numeric_limits<std::uint32_t>::max() && *major >= first_supported_dotnet_sdk;
}

}  // namespace

json language_capabilities(const std::optional<fs::path>& install_root) {
  json languages = json::array();
  for (const auto& entry : language_server_catalogue()) languages.push_back(language_capability(entry, install_root));
  return {{"languages", std::move(languages)}};
}

bool has_dotnet_10_sdk(const fs::path& dotnet) {
  std::error_code error;
  auto program = fs::canonical(dotnet, error);
  if (error) program = dotnet;
  if (!program.has_parent_path()) return false;
  const auto sdk = program.parent_path() / "sdk";
  fs::directory_iterator it(sdk, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // A link named like an SDK may lead anywhere; only a real folder is one.
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    if (names_supported_sdk(it->path().filename().native())) return true;
  }
  return false;
}

}  // namespace brindlemoor::lsp
