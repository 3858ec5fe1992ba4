#include "lsp/servers/server_installation.hpp"

#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/servers/installer_runner.hpp"
#include "lsp/servers/server_catalogue.hpp"
#include "lsp/servers/server_discovery.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/text/utf8.hpp"

#include <array>
#include <cerrno>
#include <mutex>
#include <span>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::lsp {
namespace fs = std::filesystem;

namespace {

// The languages whose sessions run the server an installation replaces; a
// language alone in its group is answered as a view of the argument.
std::span<const LspLanguage> installation_group(const LspLanguage& language) {
  static constexpr std::array typescript_group{LspLanguage::typescript, LspLanguage::javascript};
  static constexpr std::array web_group{LspLanguage::html, LspLanguage::css, LspLanguage::json};
  static constexpr std::array clangd_group{LspLanguage::c, LspLanguage::cpp};
  switch (language) {
    case LspLanguage::typescript:
    case LspLanguage::javascript:
      return typescript_group;
    case LspLanguage::html:
    case LspLanguage::css:
    case LspLanguage::json:
      return web_group;
    case LspLanguage::c:
    case LspLanguage::cpp:
      return clangd_group;
    default:
      return std::span<const LspLanguage>(&language, 1);
  }
}

std::unexpected<std::string> installer_error(InstallerError error) {
  return std::unexpected(installer_error_text(error));
}

// Creates the install root and answers its canonical path when it lies
// directly in the data folder, which refuses a root that links elsewhere.
std::expected<fs::path, std::string> prepare_install_root(const fs::path& install_root) {
  std::error_code error;
  fs::create_directories(install_root, error);
  if (error) return std::unexpected("language-server install directory could not be created: " + error.message());
  const auto parent = install_root.parent_path();
  if (!install_root.has_parent_path() || parent == install_root) {
    return lsp_error("language-server install directory is invalid");
  }
  const auto data_folder = fs::canonical(parent, error);
  if (error) return lsp_error("Brindlemoor app-data directory is unavailable");
  auto root = fs::canonical(install_root, error);
  if (error) return std::unexpected("language-server install directory is unavailable: " + error.message());
  if (!root.has_parent_path() || root.parent_path() == root || root.parent_path() != data_folder) {
    return lsp_error("language-server install directory is not owned by Brindlemoor");
  }
  return root;
}

std::expected<fs::path, std::string> find_tool(std::string_view name, InstallerError missing) {
  auto tool = find_language_server_executable(name);
  if (!tool) return installer_error(missing);
  return *tool;
}

std::vector<std::string> texts(std::initializer_list<std::string_view> items) { return {items.begin(), items.end()}; }

// The command lines of the installer kinds: the tool is found first, then its
// folder in the install root is made.
std::expected<InstallerInvocation, std::string> installer_invocation(const NpmInstaller& npm, const fs::path& root) {
  auto node = find_tool("node", InstallerError::node_missing);
  if (!node) return std::unexpected(node.error());
  const auto script = locate_npm_cli_script(*node);
  if (!script) return installer_error(InstallerError::npm_missing);
  auto prefix = prepare_install_subdirectory(root, "node");
  if (!prefix) return std::unexpected(prefix.error());
  // Package scripts never run, and a package whose engines this Node.js does
  // not satisfy is refused rather than installed broken.
  auto arguments =
      texts({"install", "--no-audit", "--no-fund", "--ignore-scripts", "--engine-strict=true", "--prefix"});
  arguments.insert(arguments.begin(), strip_verbatim_prefix(*script));
  arguments.push_back(strip_verbatim_prefix(*prefix));
  arguments.insert(arguments.end(), npm.packages.begin(), npm.packages.end());
  return InstallerInvocation{*node, std::move(arguments), {}, root};
}

std::expected<InstallerInvocation, std::string> installer_invocation(const RustupComponentInstaller& rustup,
                                                                     const fs::path& root) {
  auto tool = find_tool("rustup", InstallerError::rustup_missing);
  if (!tool) return std::unexpected(tool.error());
  return InstallerInvocation{*tool, texts({"component", "add", rustup.component, "--toolchain", "stable"}), {}, root};
}

std::expected<InstallerInvocation, std::string> installer_invocation(const GoInstallInstaller& go,
                                                                     const fs::path& root) {
  auto tool = find_tool("go", InstallerError::go_missing);
  if (!tool) return std::unexpected(tool.error());
  auto bin = prepare_install_subdirectory(root, "bin");
  if (!bin) return std::unexpected(bin.error());
  return InstallerInvocation{*tool, texts({"install", go.module}), {{"GOBIN", strip_verbatim_prefix(*bin)}}, root};
}

std::expected<InstallerInvocation, std::string> installer_invocation(const DotnetToolInstaller& dotnet,
                                                                     const fs::path& root, std::string_view command) {
  auto tool = find_tool("dotnet", InstallerError::dotnet_missing);
  if (!tool) return std::unexpected(tool.error());
  auto bin = prepare_install_subdirectory(root, "bin");
  if (!bin) return std::unexpected(bin.error());
  const auto verb = find_installed_server_executable(root, command) ? "update" : "install";
  auto arguments = texts({"tool", verb, dotnet.package_id, "--tool-path"});
  arguments.push_back(strip_verbatim_prefix(*bin));
  arguments.insert(arguments.end(), {"--version", std::string(dotnet.version)});
  return InstallerInvocation{*tool, std::move(arguments), {}, root};
}

std::expected<InstallerInvocation, std::string> installer_invocation(const WingetInstaller& winget,
                                                                     const fs::path& root) {
  auto tool = find_tool("winget", InstallerError::winget_missing);
  if (!tool) return std::unexpected(tool.error());
  return InstallerInvocation{
      *tool,
      texts({"install", "--id", winget.package_id, "--exact", "--version", winget.version, "--scope", "user",
             "--silent", "--accept-package-agreements", "--accept-source-agreements", "--disable-interactivity"}),
      {},
      root};
}

bool write_marker_text(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Written once; a marker file already there is accepted as it is, but
// nothing that only stands in its place (a folder, a link).
std::expected<void, std::string> save_rust_analyzer_marker(const fs::path& root) {
  const auto path = root / rust_analyzer_marker_name;
  platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.valid()) {
    if (!write_marker_text(file.get(), "stable\n")) return installer_error(InstallerError::marker_not_saved);
    return {};
  }
  if (errno != EEXIST) return installer_error(InstallerError::marker_not_saved);
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode) || S_ISLNK(entry.st_mode)) {
    return installer_error(InstallerError::marker_invalid);
  }
  return {};
}

std::expected<void, std::string> run_row_installer(const LanguageServerCatalogEntry& entry, const fs::path& root) {
  auto invocation = std::visit(
      [&](const auto& installer) -> std::expected<InstallerInvocation, std::string> {
        using Kind = std::decay_t<decltype(installer)>;
        if constexpr (std::is_same_v<Kind, DotnetToolInstaller>) {
          return installer_invocation(installer, root, entry.command);
        } else if constexpr (std::is_same_v<Kind, ManualInstaller>) {
          return lsp_error("This language server must be installed through its upstream toolchain.");
        } else {
          return installer_invocation(installer, root);
        }
      },
      entry.installer);
  if (!invocation) return std::unexpected(invocation.error());
  if (auto ran = run_language_server_installer(*invocation); !ran) return ran;
  if (std::holds_alternative<RustupComponentInstaller>(entry.installer)) return save_rust_analyzer_marker(root);
  return {};
}

}  // namespace

nlohmann::json language_server_installation_to_json(const LanguageServerInstallation& installation) {
  return {{"executable", installation.executable},
          {"language", lsp_language_name(installation.language)},
          {"message", installation.message}};
}

std::expected<fs::path, std::string> prepare_install_subdirectory(const fs::path& canonical_root,
                                                                  std::string_view name) {
  const auto folder = canonical_root / name;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected("language-server directory could not be created: " + error.message());
  auto canonical = fs::canonical(folder, error);
  if (error) return lsp_error("language-server directory is unavailable");
  if (!canonical.has_parent_path() || canonical.parent_path() != canonical_root) {
    return lsp_error("language-server directory is not owned by Brindlemoor");
  }
  return canonical;
}

std::expected<LanguageServerInstallation, std::string> install_language_server(LanguageServerManager& manager,
                                                                               LspLanguage language) {
  if (!manager.install_root) return lsp_error("language-server installation is unavailable");
  std::lock_guard install_lock(manager.install_lock);
  const auto& entry = language_server_definition(language);
  // Nothing to run: answered before the install root is touched.
  if (std::holds_alternative<ManualInstaller>(entry.installer)) {
    return lsp_error("This language server must be installed through its upstream toolchain.");
  }
  auto root = prepare_install_root(*manager.install_root);
  if (!root) return std::unexpected(root.error());
  if (auto installed = run_row_installer(entry, *root); !installed) return std::unexpected(installed.error());

  // The next open of any of these documents starts the new server.
  stop_language_server_sessions_of(manager, installation_group(language));
  const auto resolved = resolve_language_server_command(entry, *root);
  if (!resolved) return lsp_error("installation completed, but the language server could not be discovered");
  return LanguageServerInstallation{support::decode_lossy(resolved->executable.native()), language,
                                    std::string(entry.display_name) + " is installed and ready"};
}

}  // namespace brindlemoor::lsp
