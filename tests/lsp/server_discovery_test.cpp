#include "lsp/servers/server_discovery.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;

// Every variable discovery reads, emptied for each case.
class ServerDiscovery : public ::testing::Test {
 protected:
  // Restored newest first, so each variable gets back its value from before the case.
  ~ServerDiscovery() override {
    while (!scoped_.empty()) scoped_.pop_back();
  }

  fs::path folder(const std::string& relative) {
    auto path = fs::canonical(dir_.path()) / relative;
    fs::create_directories(path);
    return path;
  }
  fs::path program(const std::string& relative) {
    auto path = fs::canonical(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    testing::write_script(path, "exit 0");
    return path;
  }
  fs::path script(const std::string& relative) {
    auto path = fs::canonical(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "// server\n";
    return path;
  }
  void set(const char* name, const std::string& value) { scoped_.emplace_back(std::make_unique<ScopedEnvironment>(name, value)); }
  std::optional<ResolvedServerCommand> resolve(LspLanguage language) {
    return resolve_language_server_command(language_server_definition(language), root_);
  }

  testing::TempDir dir_;
  std::optional<fs::path> root_ = fs::canonical(dir_.path()) / "language-servers";
  std::vector<std::unique_ptr<ScopedEnvironment>> scoped_ = [] {
    std::vector<std::unique_ptr<ScopedEnvironment>> cleared;
    for (const char* name : {"PATH", "CARGO_HOME", "HOME", "LOCALAPPDATA", "APPDATA"}) {
      cleared.emplace_back(std::make_unique<ScopedEnvironment>(name, std::nullopt));
    }
    return cleared;
  }();
};

TEST_F(ServerDiscovery, InstallRootBinCountsOnlyForFilesThatStayInIt) {
  const auto installed = program("language-servers/bin/gopls");
  auto found = resolve(LspLanguage::go);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->program, installed);
  EXPECT_EQ(found->executable, installed);
  EXPECT_TRUE(found->arguments.empty());

  // A link that leads to another folder does not count.
  const auto elsewhere = program("elsewhere/gopls");
  fs::remove(installed);
  fs::create_symlink(elsewhere, installed);
  EXPECT_FALSE(resolve(LspLanguage::go));
}

TEST_F(ServerDiscovery, RustAnalyzerRunsThroughRustupOnlyWhenBothTheMarkerAndRustupExist) {
  program("language-servers/bin/rust-analyzer");
  std::ofstream(folder("language-servers") / "rustup-rust-analyzer-stable") << "stable\n";
  // No rustup: searched like any other command.
  auto plain = resolve(LspLanguage::rust);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->program.filename(), "rust-analyzer");

  const auto rustup = program("cargo/bin/rustup");
  set("CARGO_HOME", (fs::canonical(dir_.path()) / "cargo").string());
  auto through = resolve(LspLanguage::rust);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->program, rustup);
  EXPECT_EQ(through->executable, rustup);
  EXPECT_EQ(through->arguments, (std::vector<std::string>{"run", "stable", "rust-analyzer"}));
}

TEST_F(ServerDiscovery, MachineFoldersArePathThenCargoThenTheWingetLinks) {
  const auto home_cargo = program("home/.cargo/bin/sqls");
  set("HOME", (fs::canonical(dir_.path()) / "home").string());
  EXPECT_EQ(find_language_server_executable("sqls"), home_cargo);

  // CARGO_HOME replaces the home folder's .cargo.
  const auto cargo = program("cargo/bin/sqls");
  set("CARGO_HOME", (fs::canonical(dir_.path()) / "cargo").string());
  EXPECT_EQ(find_language_server_executable("sqls"), cargo);

  const auto on_path = program("bin/sqls");
  set("PATH", on_path.parent_path().string());
  EXPECT_EQ(find_language_server_executable("sqls"), on_path);

  const auto linked = program("local/Microsoft/WinGet/Links/lua-language-server");
  set("LOCALAPPDATA", (fs::canonical(dir_.path()) / "local").string());
  EXPECT_EQ(find_language_server_executable("lua-language-server"), linked);

  // Not executable, or a ".exe" twin only: no program.
  std::ofstream(folder("bin") / "dart") << "data";
  program("bin/jdtls.exe");
  EXPECT_FALSE(find_language_server_executable("dart"));
  EXPECT_FALSE(find_language_server_executable("jdtls"));
}

TEST_F(ServerDiscovery, EmptyAndRelativePathEntriesNeverNameTheCurrentFolder) {
  program("cwd/gopls");
  program("cwd/rel/gopls");
  const auto previous = fs::current_path();
  fs::current_path(folder("cwd"));
  set("PATH", ":rel:.");
  set("CARGO_HOME", "rel");
  EXPECT_FALSE(find_language_server_executable("gopls"));
  EXPECT_FALSE(resolve(LspLanguage::go));
  fs::current_path(previous);
}

TEST_F(ServerDiscovery, WingetPackageFolderWinsOverThePathWhenItIsARealFolderOfThePackage) {
  const auto on_path = program("bin/clangd");
  set("PATH", on_path.parent_path().string());
  set("LOCALAPPDATA", (fs::canonical(dir_.path()) / "local").string());
  const std::string packages = "local/Microsoft/WinGet/Packages/";

  // Wrong case of the prefix, and a link to a package folder: neither counts.
  program(packages + "llvm.clangd_x/clangd_22.1.6/bin/clangd.exe");
  program("outside/LLVM.clangd_y/clangd_22.1.6/bin/clangd.exe");
  fs::create_symlink(fs::canonical(dir_.path()) / "outside/LLVM.clangd_y",
                     fs::canonical(dir_.path()) / packages / "LLVM.clangd_y");
  EXPECT_EQ(resolve(LspLanguage::cpp)->program, on_path);

  // An executable that links out of its package folder does not count.
  folder(packages + "LLVM.clangd_z/clangd_22.1.6/bin");
  fs::create_symlink(on_path, fs::canonical(dir_.path()) / packages / "LLVM.clangd_z/clangd_22.1.6/bin/clangd.exe");
  EXPECT_EQ(resolve(LspLanguage::c)->program, on_path);

  const auto packaged = program(packages + "LLVM.clangd_Microsoft.Winget.Source/clangd_22.1.6/bin/clangd.exe");
  auto found = resolve(LspLanguage::c);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->program, packaged);
  EXPECT_EQ(found->executable, packaged);
}

TEST_F(ServerDiscovery, InstalledNodeScriptRunsThroughNodeWithTheCanonicalScript) {
  const auto node = program("bin/node");
  set("PATH", node.parent_path().string());
  const auto pyright = script("language-servers/node/node_modules/pyright/langserver.index.js");
  auto found = resolve(LspLanguage::python);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->program, node);
  EXPECT_EQ(found->arguments, (std::vector<std::string>{pyright.string(), "--stdio"}));
  EXPECT_EQ(found->executable, pyright);
}

TEST_F(ServerDiscovery, WithoutNodeAScriptServerIsNotFound) {
  script("language-servers/node/node_modules/pyright/langserver.index.js");
  set("PATH", folder("bin").string());
  EXPECT_FALSE(resolve(LspLanguage::python));
}

TEST_F(ServerDiscovery, ANodeModulesBinEntryAddsItsNodeModulesFolder) {
  const auto node = program("bin/node");
  const auto modules = folder("project/node_modules");
  const auto bash = script("project/node_modules/bash-language-server/out/cli.js");
  set("PATH", node.parent_path().string() + ":" + (modules / ".bin").string());
  auto found = resolve(LspLanguage::bash);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->arguments, (std::vector<std::string>{bash.string(), "start"}));

  // The entry's own node_modules is the other candidate.
  const auto nested = script("project/node_modules/.bin/node_modules/intelephense/lib/intelephense.js");
  EXPECT_EQ(resolve(LspLanguage::php)->executable, nested);
}

TEST_F(ServerDiscovery, AScriptInTwoFoldersIsTakenFromTheFolderThatSortsFirst) {
  const auto node = program("bin/node");
  const auto later = script("z/node_modules/yaml-language-server/bin/yaml-language-server");
  const auto first = script("a/node_modules/yaml-language-server/bin/yaml-language-server");
  set("PATH", node.parent_path().string() + ":" + later.parent_path().parent_path().parent_path().parent_path().string() +
                  ":" + first.parent_path().parent_path().parent_path().parent_path().string());
  EXPECT_EQ(resolve(LspLanguage::yaml)->executable, first);

  // APPDATA's npm folder is a candidate too.
  set("PATH", node.parent_path().string());
  set("APPDATA", (fs::canonical(dir_.path()) / "roaming").string());
  const auto roaming = script("roaming/npm/node_modules/vscode-langservers-extracted/bin/vscode-css-language-server");
  EXPECT_EQ(resolve(LspLanguage::css)->executable, roaming);
}

TEST_F(ServerDiscovery, TypescriptOptionsNameTheInstalledServerOnlyForTypescriptAndJavascript) {
  const auto tsserver = script("language-servers/node/node_modules/typescript/lib/tsserver.js");
  const nlohmann::json expected = {{"tsserver", {{"path", tsserver.string()}}}};
  EXPECT_EQ(typescript_initialization_options(LspLanguage::typescript, root_), expected);
  EXPECT_EQ(typescript_initialization_options(LspLanguage::javascript, root_), expected);
  EXPECT_TRUE(typescript_initialization_options(LspLanguage::python, root_).is_null());
  EXPECT_TRUE(typescript_initialization_options(LspLanguage::typescript, std::nullopt).is_null());
}

TEST_F(ServerDiscovery, NpmsScriptIsFoundBesideNodeThenOnThePathThenWhereDebianKeepsIt) {
  const auto node = program("usr/bin/node");
  EXPECT_EQ(locate_npm_cli_script(node), std::nullopt);

  // Each later candidate is found once it exists; each earlier one then wins over it.
  set("APPDATA", folder("appdata").string());
  set("PATH", folder("path-a").string() + ":" + folder("path-b").string());
  const std::vector<std::string> in_order{
      "usr/bin/node_modules/npm/bin/npm-cli.js",  "usr/lib/node_modules/npm/bin/npm-cli.js",
      "path-a/node_modules/npm/bin/npm-cli.js",   "path-b/../lib/node_modules/npm/bin/npm-cli.js",
      "usr/share/nodejs/npm/bin/npm-cli.js",      "appdata/npm/node_modules/npm/bin/npm-cli.js",
  };
  for (auto candidate = in_order.rbegin(); candidate != in_order.rend(); ++candidate) {
    const auto made = script(*candidate);
    EXPECT_EQ(locate_npm_cli_script(node), fs::canonical(made)) << *candidate;
  }

  // A folder of that name is not the script.
  fs::remove(fs::canonical(dir_.path()) / in_order[0]);
  fs::create_directories(fs::canonical(dir_.path()) / in_order[0]);
  EXPECT_EQ(locate_npm_cli_script(node), fs::canonical(dir_.path()) / in_order[1]);
}

}  // namespace
}  // namespace brindlemoor::lsp
