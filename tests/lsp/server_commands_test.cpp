#include "lsp/commands.hpp"

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_installer.hpp"
#include "fixtures/temp_dir.hpp"
#include "lsp/servers/lsp_language.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::fake_installer_script;
using brindlemoor::testing::ScopedEnvironment;
using nlohmann::json;

const std::vector<std::string> npm_languages{"typescript", "javascript", "python", "html", "css",
                                             "json",       "yaml",       "bash",   "php"};

// The capabilities and installation commands with nothing on PATH but the
// test's own tools folder, and a data folder whose install root does not
// exist yet.
class LspServerCommands : public ::testing::Test {
 protected:
  LspServerCommands() {
    fs::create_directories(bin_);
    fs::create_directories(base_ / "data");
    state_->language_servers = std::make_shared<LanguageServerManager>(base_ / "data" / "language-servers");
    fixture_.manage(state_);
    register_lsp_commands(fixture_.table());
  }

  // The fake installer under `name` in the tools folder.
  void tool(const std::string& name) { fs::create_symlink(fake_installer_script(), bin_ / name); }
  // npm's script where Node.js's own layout keeps it beside `node`.
  void npm_beside_node() {
    const auto script = bin_ / "node_modules" / "npm" / "bin" / "npm-cli.js";
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "// npm\n";
  }
  void installer_action(const std::string& action) { action_.emplace("FAKE_INSTALLER_ACTION", action); }

  json languages() {
    const auto reply = fixture_.call("phase_four_lsp_capabilities");
    EXPECT_TRUE(reply.answered_in_dispatch);
    return reply.value().at("languages");
  }
  json row(std::string_view language) {
    for (auto& entry : languages()) {
      if (entry["language"] == language) return entry;
    }
    ADD_FAILURE() << "no capability row for " << language;
    return {};
  }
  testing::Reply install(json request) { return fixture_.call_request("phase_four_install_lsp_server", request); }

  brindlemoor::testing::TempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path bin_ = base_ / "bin";
  ScopedEnvironment path_{"PATH", bin_.string()};
  ScopedEnvironment cargo_{"CARGO_HOME", (base_ / "cargo").string()};
  ScopedEnvironment local_data_{"LOCALAPPDATA", std::nullopt};
  ScopedEnvironment app_data_{"APPDATA", std::nullopt};
  ScopedEnvironment log_{"FAKE_INSTALLER_LOG", (base_ / "installers.log").string()};
  std::optional<ScopedEnvironment> action_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  brindlemoor::testing::CommandFixture fixture_;
};

TEST_F(LspServerCommands, CapabilitiesListEveryLanguageInOrderWithItsManualOrMissingToolText) {
  const auto entries = languages();
  ASSERT_EQ(entries.size(), lsp_language_names.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i]["language"], lsp_language_names[i]);

  EXPECT_EQ(row("java"), json::parse(R"({"available":false,"canInstall":false,"executable":null,"extensions":["java"],
              "installPrerequisite":"Install Java and Eclipse JDT LS for your operating system.",
              "installScope":"System toolchain","language":"java","runtime":"native",
              "serverName":"Eclipse JDT Language Server",
              "setupHint":"Install Eclipse JDT LS and ensure the jdtls launcher is on PATH. Java 21 or newer is required by current releases."})"));
  // The key order of the answer is the record's.
  EXPECT_TRUE(fixture_.call("phase_four_lsp_capabilities").answer.json.starts_with(R"({"languages":[{"available":)"));

  struct Missing {
    std::string language;
    std::string prerequisite;
    std::string scope;
  };
  std::vector<Missing> missing{
      {"rust", "Install rustup first.", "Stable Rust toolchain"},
      {"go", "Install the Go toolchain first.", "Brindlemoor app data"},
      {"sql", "Install the Go toolchain first.", "Brindlemoor app data"},
      {"csharp", "Install the .NET 10 SDK or newer first.", "Brindlemoor app data"},
      {"c", "Windows Package Manager (winget) is required for one-click installation.", "Windows Package Manager"},
      {"cpp", "Windows Package Manager (winget) is required for one-click installation.", "Windows Package Manager"},
      {"lua", "Install Lua Language Server for your operating system.", "System toolchain"},
  };
  for (const auto& language : npm_languages) {
    missing.push_back({language, "Install Node.js with npm first.", "Brindlemoor app data"});
  }
  // Node.js alone is not enough for npm rows.
  tool("node");
  for (const auto& [language, prerequisite, scope] : missing) {
    const auto entry = row(language);
    const bool npm = std::ranges::find(npm_languages, language) != npm_languages.end();
    EXPECT_EQ(entry["canInstall"], false) << language;
    EXPECT_EQ(entry["installPrerequisite"], prerequisite) << language;
    EXPECT_EQ(entry["installScope"], scope) << language;
    EXPECT_EQ(entry["runtime"], npm ? "node" : "native") << language;
  }

  state_->language_servers = std::make_shared<LanguageServerManager>(std::nullopt);
  EXPECT_EQ(languages().size(), lsp_language_names.size());
  state_->language_servers.reset();
  EXPECT_EQ(languages().size(), lsp_language_names.size());
}

TEST_F(LspServerCommands, CapabilitiesOfferInstallationWhereTheToolIsFoundAndReportServersOnPath) {
  for (const char* name : {"node", "rustup", "go"}) tool(name);
  npm_beside_node();
  brindlemoor::testing::write_script(bin_ / "lua-language-server", "exit 0");

  for (const auto& language : npm_languages) {
    const auto entry = row(language);
    EXPECT_EQ(entry["canInstall"], true) << language;
    EXPECT_EQ(entry["installPrerequisite"], nullptr) << language;
    EXPECT_EQ(entry["available"], false) << language;
  }
  for (const char* language : {"rust", "go", "sql"}) {
    EXPECT_EQ(row(language)["canInstall"], true) << language;
    EXPECT_EQ(row(language)["executable"], nullptr) << language;
  }
  const auto lua = row("lua");
  EXPECT_EQ(lua["available"], true);
  EXPECT_EQ(lua["executable"], (bin_ / "lua-language-server").string());
  EXPECT_EQ(lua["canInstall"], false);
  EXPECT_EQ(lua["installPrerequisite"], "Install Lua Language Server for your operating system.");
}

TEST_F(LspServerCommands, DebiansNpmBesideNodeCountsAsNpm) {
  const auto usr = base_ / "usr";
  fs::create_directories(usr / "bin");
  fs::create_symlink(fake_installer_script(), usr / "bin" / "node");
  const auto script = usr / "share" / "nodejs" / "npm" / "bin" / "npm-cli.js";
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "// npm\n";
  ScopedEnvironment path("PATH", (usr / "bin").string());
  for (const auto& language : npm_languages) EXPECT_EQ(row(language)["canInstall"], true) << language;
}

TEST_F(LspServerCommands, CsharpIsOfferedOnlyWithARealSdkFolderOfVersionTenOrNewer) {
  // Linked onto PATH the way SDK installers do, so the SDK is found beside
  // the link's target.
  const auto home = base_ / "dotnet";
  fs::create_directories(home / "sdk");
  brindlemoor::testing::write_script(home / "dotnet", "exit 0");
  fs::create_symlink(home / "dotnet", bin_ / "dotnet");
  const auto sdk = home / "sdk";
  const auto elsewhere = base_ / "elsewhere" / "11.0.100";
  fs::create_directories(elsewhere);

  struct Step {
    std::function<void()> add;
    bool offered;
    std::string what;
  };
  const std::vector<Step> steps{
      {[&] {
         fs::create_directories(sdk / "8.0.404");
         fs::create_directories(sdk / "9.0.100");
       },
       false, "8 and 9"},
      {[&] { fs::create_directories(sdk / "10-preview"); }, false, "a folder without a version"},
      {[&] { std::ofstream(sdk / "10.0.100") << "not a folder"; }, false, "a file"},
      {[&] { fs::create_directory_symlink(elsewhere, sdk / "11.0.100"); }, false, "a link to a folder"},
      {[&] { fs::create_directories(sdk / "+99999999999.0"); }, false, "a version beyond 32 bits"},
      {[&] { fs::create_directories(sdk / "10.0.100-rc.1"); }, true, "a release candidate of 10"},
  };
  for (const auto& [add, offered, what] : steps) {
    add();
    const auto csharp = row("csharp");
    EXPECT_EQ(csharp["canInstall"], offered) << what;
    EXPECT_EQ(csharp["installPrerequisite"], offered ? json(nullptr) : json("Install the .NET 10 SDK or newer first."))
        << what;
  }
}

TEST_F(LspServerCommands, InstallationRefusesLooselyWrittenRequestsAndRowsItCannotInstall) {
  for (const json& request : {json{{"language", "Rust"}}, json{{"language", "rust"}, {"extra", 1}}, json::object()}) {
    const auto refused = install(request).plain_failure();
    EXPECT_TRUE(refused.starts_with("invalid args `request` for command `phase_four_install_lsp_server`"))
        << request.dump() << ": " << refused;
  }
  EXPECT_EQ(install({{"language", "java"}}).plain_failure(),
            "This language server must be installed through its upstream toolchain.");
  EXPECT_EQ(install({{"language", "sql"}}).plain_failure(), "Go is required to install gopls");
  EXPECT_FALSE(fs::exists(base_ / "installers.log"));
}

TEST_F(LspServerCommands, RustupInstallationAnswersItsExitOrTheNewServer) {
  tool("rustup");
  installer_action("exit 2");
  EXPECT_EQ(install({{"language", "rust"}}).plain_failure(),
            "language-server installer exited with exit code: 2; check the network and package-manager setup");
  EXPECT_EQ(row("rust")["available"], false);

  installer_action("echo 'info: downloading component' >&2");
  EXPECT_EQ(install(json::array({"rust"})).value(), json({{"executable", (bin_ / "rustup").string()},
                                                          {"language", "rust"},
                                                          {"message", "rust-analyzer is installed and ready"}}));
  const auto rust = row("rust");
  EXPECT_EQ(rust["available"], true);
  EXPECT_EQ(rust["executable"], (bin_ / "rustup").string());
}

}  // namespace
}  // namespace brindlemoor::lsp
