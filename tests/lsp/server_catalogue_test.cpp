#include "lsp/servers/server_catalogue.hpp"

#include "support/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brindlemoor::lsp {
namespace {

struct LanguageField {
  LspLanguage language = LspLanguage::typescript;
};

const support::RecordReader<LanguageField>& record_reader(support::Tag<LanguageField>) {
  static const support::RecordReader<LanguageField> reader(
      "LanguageField", support::UnknownKeys::refuse, {support::field("language", &LanguageField::language)});
  return reader;
}

TEST(LspLanguage, ReaderAcceptsTheTwentyOneNamesAndListsThemOnRefusal) {
  for (std::size_t i = 0; i < lsp_language_names.size(); ++i) {
    auto read = record_reader(support::Tag<LanguageField>{}).read({{"language", lsp_language_names[i]}});
    ASSERT_TRUE(read) << lsp_language_names[i];
    EXPECT_EQ(static_cast<std::size_t>(read->language), i);
  }
  auto refused = record_reader(support::Tag<LanguageField>{}).read({{"language", "TypeScript"}});
  ASSERT_FALSE(refused);
  for (auto name : lsp_language_names) {
    EXPECT_NE(refused.error().text.find("`" + std::string(name) + "`"), std::string::npos) << name;
  }
}

TEST(LanguageServerCatalogue, HasOneRowPerLanguageInLanguageOrder) {
  const auto rows = language_server_catalogue();
  ASSERT_EQ(rows.size(), lsp_language_names.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(rows[i].language), i);
    EXPECT_EQ(&language_server_definition(rows[i].language), &rows[i]);
  }
}

TEST(LanguageServerCatalogue, NodeFallbackIsExactlyOnTheNpmRowsWhichNameTheirScripts) {
  std::set<std::string_view> fallback;
  for (const auto& row : language_server_catalogue()) {
    const bool npm = std::holds_alternative<NpmInstaller>(row.installer);
    EXPECT_EQ(row.node_fallback, npm) << row.command;
    EXPECT_EQ(row.node_scripts.empty(), !npm) << row.command;
    if (row.node_fallback) fallback.insert(lsp_language_name(row.language));
  }
  EXPECT_EQ(fallback, (std::set<std::string_view>{"typescript", "javascript", "python", "html", "css", "json", "yaml",
                                                 "bash", "php"}));
}

TEST(LanguageServerCatalogue, RowsCarryTheirCommandsArgumentsAndInstallers) {
  const auto& python = language_server_definition(LspLanguage::python);
  EXPECT_EQ(python.display_name, "Pyright");
  EXPECT_EQ(python.command, "pyright-langserver");
  ASSERT_EQ(python.arguments.size(), 1U);
  EXPECT_EQ(python.arguments[0], "--stdio");
  EXPECT_EQ(std::get<NpmInstaller>(python.installer).packages[0], "pyright@1.1.413");
  EXPECT_EQ(python.node_scripts[0], "pyright/langserver.index.js");

  const auto& dart = language_server_definition(LspLanguage::dart);
  ASSERT_EQ(dart.arguments.size(), 2U);
  EXPECT_EQ(dart.arguments[1], "--protocol=lsp");

  const auto& cpp = language_server_definition(LspLanguage::cpp);
  EXPECT_EQ(cpp.extensions.size(), 6U);
  EXPECT_EQ(std::get<WingetInstaller>(cpp.installer).executable, "clangd_22.1.6/bin/clangd.exe");

  EXPECT_EQ(language_server_definition(LspLanguage::bash).arguments[0], "start");
  EXPECT_TRUE(std::get<GoInstallInstaller>(language_server_definition(LspLanguage::go).installer)
                  .module.ends_with("@v0.23.0"));
  EXPECT_TRUE(language_server_definition(LspLanguage::go).setup_hint.starts_with("Install gopls with: go install "));
  EXPECT_EQ(std::get<DotnetToolInstaller>(language_server_definition(LspLanguage::csharp).installer).version,
            "0.27.0");
}

}  // namespace
}  // namespace brindlemoor::lsp
