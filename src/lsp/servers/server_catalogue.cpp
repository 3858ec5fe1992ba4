#include "lsp/servers/server_catalogue.hpp"

#include <array>
#include <cstdlib>
#include <cstdio>

namespace brindlemoor::lsp {
namespace {

using Texts = std::span<const std::string_view>;

constexpr std::array<std::string_view, 1> stdio{"--stdio"};
constexpr std::array<std::string_view, 1> start{"start"};
constexpr std::array<std::string_view, 2> dart_arguments{"language-server", "--protocol=lsp"};
constexpr Texts none{};

constexpr std::array<std::string_view, 4> typescript_extensions{"ts", "tsx", "mts", "cts"};
constexpr std::array<std::string_view, 4> javascript_extensions{"js", "jsx", "mjs", "cjs"};
constexpr std::array<std::string_view, 1> rust_extensions{"rs"};
constexpr std::array<std::string_view, 2> python_extensions{"py", "pyi"};
constexpr std::array<std::string_view, 1> go_extensions{"go"};
constexpr std::array<std::string_view, 2> html_extensions{"html", "htm"};
constexpr std::array<std::string_view, 3> css_extensions{"css", "scss", "less"};
constexpr std::array<std::string_view, 2> json_extensions{"json", "jsonc"};
constexpr std::array<std::string_view, 2> yaml_extensions{"yaml", "yml"};
constexpr std::array<std::string_view, 3> bash_extensions{"sh", "bash", "zsh"};
constexpr std::array<std::string_view, 1> php_extensions{"php"};
constexpr std::array<std::string_view, 2> c_extensions{"c", "h"};
constexpr std::array<std::string_view, 6> cpp_extensions{"cc", "cpp", "cxx", "hh", "hpp", "hxx"};
constexpr std::array<std::string_view, 1> csharp_extensions{"cs"};
constexpr std::array<std::string_view, 1> java_extensions{"java"};
constexpr std::array<std::string_view, 3> ruby_extensions{"rb", "rake", "gemspec"};
constexpr std::array<std::string_view, 2> kotlin_extensions{"kt", "kts"};
constexpr std::array<std::string_view, 1> dart_extensions{"dart"};
constexpr std::array<std::string_view, 1> lua_extensions{"lua"};
constexpr std::array<std::string_view, 1> sql_extensions{"sql"};
constexpr std::array<std::string_view, 1> swift_extensions{"swift"};

constexpr std::array<std::string_view, 2> typescript_packages{"typescript@6.0.3", "typescript-language-server@6.0.0"};
constexpr std::array<std::string_view, 1> pyright_packages{"pyright@1.1.413"};
constexpr std::array<std::string_view, 1> extracted_packages{"vscode-langservers-extracted@4.10.0"};
constexpr std::array<std::string_view, 1> yaml_packages{"yaml-language-server@1.24.0"};
constexpr std::array<std::string_view, 1> bash_packages{"bash-language-server@5.6.0"};
constexpr std::array<std::string_view, 1> php_packages{"intelephense@1.18.5"};

constexpr std::array<std::string_view, 1> typescript_script{"typescript-language-server/lib/cli.mjs"};
constexpr std::array<std::string_view, 1> pyright_script{"pyright/langserver.index.js"};
constexpr std::array<std::string_view, 1> html_script{"vscode-langservers-extracted/bin/vscode-html-language-server"};
constexpr std::array<std::string_view, 1> css_script{"vscode-langservers-extracted/bin/vscode-css-language-server"};
constexpr std::array<std::string_view, 1> json_script{"vscode-langservers-extracted/bin/vscode-json-language-server"};
constexpr std::array<std::string_view, 1> yaml_script{"yaml-language-server/bin/yaml-language-server"};
constexpr std::array<std::string_view, 1> bash_script{"bash-language-server/out/cli.js"};
constexpr std::array<std::string_view, 1> php_script{"intelephense/lib/intelephense.js"};

constexpr WingetInstaller clangd_winget{"LLVM.clangd", "clangd_22.1.6/bin/clangd.exe", "22.1.6"};
constexpr std::string_view clangd_hint =
    "Install clangd 22.1.6 through Windows Package Manager. On other systems, install clangd through LLVM. A "
    "compile_commands.json file gives the best project-aware results.";

const std::array<LanguageServerCatalogEntry, 21> catalogue{{
    {LspLanguage::typescript, "TypeScript Language Server", "typescript-language-server", stdio,
     typescript_extensions, NpmInstaller{typescript_packages}, typescript_script, true,
     "Install typescript-language-server and TypeScript, or use Brindlemoor's built-in TypeScript support."},
    {LspLanguage::javascript, "TypeScript Language Server", "typescript-language-server", stdio,
     javascript_extensions, NpmInstaller{typescript_packages}, typescript_script, true,
     "Install typescript-language-server and TypeScript, or use Brindlemoor's built-in JavaScript support."},
    {LspLanguage::rust, "rust-analyzer", "rust-analyzer", none, rust_extensions,
     RustupComponentInstaller{"rust-analyzer"}, none, false,
     "Install the rust-analyzer component with rustup or your system package manager."},
    {LspLanguage::python, "Pyright", "pyright-langserver", stdio, python_extensions, NpmInstaller{pyright_packages},
     pyright_script, true, "Install pyright so pyright-langserver is available."},
    {LspLanguage::go, "gopls", "gopls", none, go_extensions, GoInstallInstaller{"golang.org/x/tools/gopls@v0.23.0"},
     none, false, "Install gopls with: go install golang.org/x/tools/gopls@latest"},
    {LspLanguage::html, "VS Code HTML Language Server", "vscode-html-language-server", stdio, html_extensions,
     NpmInstaller{extracted_packages}, html_script, true,
     "Install the VS Code HTML language server, or use Brindlemoor's built-in HTML support."},
    {LspLanguage::css, "VS Code CSS Language Server", "vscode-css-language-server", stdio, css_extensions,
     NpmInstaller{extracted_packages}, css_script, true,
     "Install the VS Code CSS language server, or use Brindlemoor's built-in CSS support."},
    {LspLanguage::json, "VS Code JSON Language Server", "vscode-json-language-server", stdio, json_extensions,
     NpmInstaller{extracted_packages}, json_script, true,
     "Install the VS Code JSON language server, or use Brindlemoor's built-in JSON support."},
    {LspLanguage::yaml, "YAML Language Server", "yaml-language-server", stdio, yaml_extensions,
     NpmInstaller{yaml_packages}, yaml_script, true, "Install yaml-language-server for YAML completion and diagnostics."},
    {LspLanguage::bash, "Bash Language Server", "bash-language-server", start, bash_extensions,
     NpmInstaller{bash_packages}, bash_script, true, "Install bash-language-server for shell scripts."},
    {LspLanguage::php, "Intelephense", "intelephense", stdio, php_extensions, NpmInstaller{php_packages}, php_script,
     true, "Install Intelephense for PHP completion and diagnostics."},
    {LspLanguage::c, "clangd", "clangd", none, c_extensions, clangd_winget, none, false, clangd_hint},
    {LspLanguage::cpp, "clangd", "clangd", none, cpp_extensions, clangd_winget, none, false, clangd_hint},
    {LspLanguage::csharp, "csharp-ls", "csharp-ls", none, csharp_extensions, DotnetToolInstaller{"csharp-ls", "0.27.0"},
     none, false, "Install the .NET 10 SDK or newer, then install csharp-ls."},
    {LspLanguage::java, "Eclipse JDT Language Server", "jdtls", none, java_extensions,
     ManualInstaller{"Install Java and Eclipse JDT LS for your operating system."}, none, false,
     "Install Eclipse JDT LS and ensure the jdtls launcher is on PATH. Java 21 or newer is required by current "
     "releases."},
    {LspLanguage::ruby, "Ruby LSP", "ruby-lsp", none, ruby_extensions,
     ManualInstaller{"Install Ruby LSP through the project's Ruby version manager."}, none, false,
     "Install Shopify Ruby LSP in the Ruby environment used by the project."},
    {LspLanguage::kotlin, "Kotlin Language Server", "kotlin-language-server", none, kotlin_extensions,
     ManualInstaller{"Install kotlin-language-server for your operating system."}, none, false,
     "Install kotlin-language-server and ensure its native launcher is on PATH."},
    {LspLanguage::dart, "Dart Analysis Server", "dart", dart_arguments, dart_extensions,
     ManualInstaller{"Install the Dart SDK for your operating system."}, none, false,
     "Install the Dart SDK; its dart executable includes the language server."},
    {LspLanguage::lua, "Lua Language Server", "lua-language-server", none, lua_extensions,
     ManualInstaller{"Install Lua Language Server for your operating system."}, none, false,
     "Install Lua Language Server and ensure lua-language-server is on PATH."},
    {LspLanguage::sql, "sqls", "sqls", none, sql_extensions, GoInstallInstaller{"github.com/sqls-server/sqls@v0.2.28"},
     none, false, "Install sqls and configure the project's database connection when required."},
    {LspLanguage::swift, "SourceKit-LSP", "sourcekit-lsp", none, swift_extensions,
     ManualInstaller{"Install the Swift toolchain for your operating system."}, none, false,
     "Install the Swift toolchain; SourceKit-LSP is included with supported toolchains."},
}};

}  // namespace

std::span<const LanguageServerCatalogEntry> language_server_catalogue() { return catalogue; }

const LanguageServerCatalogEntry& language_server_definition(LspLanguage language) {
  for (const auto& entry : catalogue) {
    if (entry.language == language) return entry;
  }
  std::fputs("every accepted LSP language must have a server definition\n", stderr);
  std::abort();
}

}  // namespace brindlemoor::lsp
