#include "lsp/servers/server_installation.hpp"

#include "fixtures/fake_installer.hpp"
#include "fixtures/temp_dir.hpp"
#include "lsp/lsp_test_support.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::fake_installer_script;
using brindlemoor::testing::ScopedEnvironment;
using Line = std::vector<std::string>;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fake node, rustup, go and dotnet first on PATH, with npm's script
// beside node, and a data folder whose install root does not exist yet.
class ServerInstallation : public ::testing::Test {
 protected:
  ServerInstallation() {
    fs::create_directories(bin_);
    fs::create_directories(data_);
    for (const char* name : {"node", "rustup", "go", "dotnet"})
      fs::create_symlink(fake_installer_script(), bin_ / name);
    fs::create_directories(npm_cli_.parent_path());
    std::ofstream(npm_cli_) << "// npm\n";
  }

  // One line per start: name, arguments, working folder, GOBIN.
  std::vector<Line> log() const {
    std::vector<Line> lines;
    std::ifstream in(base_ / "installers.log");
    for (std::string text; std::getline(in, text);) {
      Line fields;
      std::stringstream split(text);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      lines.push_back(std::move(fields));
    }
    return lines;
  }
  void installs(const std::string& paths) { create_.emplace("FAKE_INSTALLER_CREATE", paths); }
  std::expected<LanguageServerInstallation, std::string> install(LspLanguage language) {
    return install_language_server(manager_, language);
  }
  fs::path root() const { return fs::canonical(root_); }

  brindlemoor::testing::TempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path bin_ = base_ / "bin";
  fs::path npm_cli_ = bin_ / "node_modules" / "npm" / "bin" / "npm-cli.js";
  fs::path data_ = base_ / "data";
  fs::path root_ = data_ / "language-servers";
  ScopedEnvironment path_{"PATH", bin_.string() + ":/usr/bin:/bin"};
  ScopedEnvironment cargo_{"CARGO_HOME", (base_ / "cargo").string()};
  ScopedEnvironment local_data_{"LOCALAPPDATA", std::nullopt};
  ScopedEnvironment app_data_{"APPDATA", std::nullopt};
  ScopedEnvironment log_{"FAKE_INSTALLER_LOG", (base_ / "installers.log").string()};
  ScopedEnvironment action_{"FAKE_INSTALLER_ACTION", std::nullopt};
  std::optional<ScopedEnvironment> create_;
  LanguageServerManager manager_{root_};
};

TEST_F(ServerInstallation, RowsThatCannotInstallHereAnswerBeforeAnyToolRuns) {
  EXPECT_EQ(install(LspLanguage::java),
            std::unexpected(std::string("This language server must be installed through its upstream toolchain.")));
  EXPECT_FALSE(fs::exists(root_));
  for (const auto language : {LspLanguage::c, LspLanguage::cpp}) {
    EXPECT_EQ(
        install(language),
        std::unexpected(std::string("Windows Package Manager (winget) is required to install this language server")));
  }
  LanguageServerManager without_root(std::nullopt);
  EXPECT_EQ(install_language_server(without_root, LspLanguage::python),
            std::unexpected(std::string("language-server installation is unavailable")));
  EXPECT_TRUE(log().empty());
}

TEST_F(ServerInstallation, NpmInstallsThePinnedPackagesWithoutTheirScriptsIntoTheNodeFolder) {
  installs("node_modules/pyright/langserver.index.js");
  auto installed = install(LspLanguage::python);
  ASSERT_TRUE(installed) << installed.error();
  const auto node = root() / "node";
  EXPECT_EQ(log(), std::vector<Line>({{"node", fs::canonical(npm_cli_).string(), "install", "--no-audit", "--no-fund",
                                       "--ignore-scripts", "--engine-strict=true", "--prefix", node.string(),
                                       "pyright@1.1.413", root().string(), "unset"}}));
  EXPECT_EQ(language_server_installation_to_json(*installed),
            nlohmann::json({{"executable", (node / "node_modules/pyright/langserver.index.js").string()},
                            {"language", "python"},
                            {"message", "Pyright is installed and ready"}}));
}

TEST_F(ServerInstallation, GoInstallsIntoBinAndASecondDotnetInstallationUpdates) {
  installs("gopls csharp-ls");
  auto gopls = install(LspLanguage::go);
  ASSERT_TRUE(gopls) << gopls.error();
  const auto bin = root() / "bin";
  EXPECT_EQ(gopls->executable, (bin / "gopls").string());
  EXPECT_EQ(gopls->message, "gopls is installed and ready");

  fs::remove(bin / "csharp-ls");
  ASSERT_TRUE(install(LspLanguage::csharp));
  auto again = install(LspLanguage::csharp);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->executable, (bin / "csharp-ls").string());
  const auto dotnet = [&](const char* verb) {
    return Line{"dotnet",     "tool",      verb,     "csharp-ls",     "--tool-path",
                bin.string(), "--version", "0.27.0", root().string(), "unset"};
  };
  EXPECT_EQ(log(),
            std::vector<Line>({{"go", "install", "golang.org/x/tools/gopls@v0.23.0", root().string(), bin.string()},
                               dotnet("install"),
                               dotnet("update")}));
}

TEST_F(ServerInstallation, RustAnalyzerIsMarkedOnceAndOnlyAFileCountsAsTheMarker) {
  auto installed = install(LspLanguage::rust);
  ASSERT_TRUE(installed) << installed.error();
  const auto marker = root() / "rustup-rust-analyzer-stable";
  EXPECT_EQ(read_file(marker), "stable\n");
  EXPECT_EQ(installed->executable, (bin_ / "rustup").string());
  EXPECT_EQ(log().at(0),
            Line({"rustup", "component", "add", "rust-analyzer", "--toolchain", "stable", root().string(), "unset"}));

  // An existing marker file is accepted as it is.
  std::ofstream(marker) << "kept";
  EXPECT_TRUE(install(LspLanguage::rust));
  EXPECT_EQ(read_file(marker), "kept");

  // A folder or a link in its place is refused once rustup has run.
  const auto elsewhere = base_ / "elsewhere";
  std::ofstream(elsewhere) << "stable\n";
  fs::remove(marker);
  fs::create_directory(marker);
  EXPECT_EQ(install(LspLanguage::rust), std::unexpected(std::string("rust-analyzer installation marker is invalid")));
  fs::remove(marker);
  fs::create_symlink(elsewhere, marker);
  EXPECT_EQ(install(LspLanguage::rust), std::unexpected(std::string("rust-analyzer installation marker is invalid")));
  EXPECT_EQ(log().size(), 4U);
}

TEST_F(ServerInstallation, FoldersThatLeadOutOfTheirPlaceAreRefusedBeforeAnyToolRuns) {
  const auto elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root_);
  EXPECT_EQ(install(LspLanguage::python),
            std::unexpected(std::string("language-server install directory is not owned by Brindlemoor")));

  fs::remove(root_);
  fs::create_directories(root_);
  fs::create_directory_symlink(elsewhere, root_ / "node");
  EXPECT_EQ(install(LspLanguage::python),
            std::unexpected(std::string("language-server directory is not owned by Brindlemoor")));
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ServerInstallation, AnInstallerThatCannotStartLeavesTheSessionsAsTheyWere) {
  auto python = brindlemoor::testing::add_ready_session(manager_, "ws", LspLanguage::python, base_);
  platform::ScopedJobStartFailure failure(EAGAIN);
  EXPECT_EQ(install(LspLanguage::python),
            std::unexpected("language-server installer could not start: " + std::generic_category().message(EAGAIN)));
  EXPECT_EQ(manager_.sessions.size(), 1U);
  EXPECT_EQ(python->session.state, LanguageServerState::ready);
}

TEST_F(ServerInstallation, ASuccessfulRunStopsTheSessionsOfTheWholeGroupEvenWhenNothingIsFound) {
  auto javascript = brindlemoor::testing::add_ready_session(manager_, "ws-1", LspLanguage::javascript, base_);
  auto typescript = brindlemoor::testing::add_ready_session(manager_, "ws-2", LspLanguage::typescript, base_);
  auto python = brindlemoor::testing::add_ready_session(manager_, "ws-1", LspLanguage::python, base_);
  javascript->session.open_documents["a.js"] = {"abc", 1};
  python->session.open_documents["a.py"] = {"x = 1", 1};
  manager_.document_bytes->store(8);

  installs("node_modules/typescript-language-server/lib/cli.mjs");
  auto installed = install(LspLanguage::typescript);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->message, "TypeScript Language Server is installed and ready");
  const auto npm = log().at(0);
  EXPECT_EQ(Line(npm.end() - 4, npm.end() - 2), Line({"typescript@6.0.3", "typescript-language-server@6.0.0"}));
  EXPECT_EQ(javascript->session.state, LanguageServerState::stopped);
  EXPECT_EQ(typescript->session.state, LanguageServerState::stopped);
  EXPECT_EQ(manager_.sessions.size(), 1U);
  EXPECT_EQ(manager_.document_bytes->load(), 5U);

  installs("");
  EXPECT_EQ(install(LspLanguage::python),
            std::unexpected(std::string("installation completed, but the language server could not be discovered")));
  EXPECT_TRUE(manager_.sessions.empty());
  EXPECT_EQ(python->session.state, LanguageServerState::stopped);
  EXPECT_EQ(manager_.document_bytes->load(), 0U);
}

}  // namespace
}  // namespace brindlemoor::lsp
