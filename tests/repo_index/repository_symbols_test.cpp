#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "repo_index/repository_symbols.hpp"

namespace brindlemoor::repo_index {
namespace {

std::vector<std::string> sources_of(const ExtractedEntries& entries) {
  std::vector<std::string> sources;
  for (const auto& import : entries.imports) sources.push_back(import.kind + " " + import.source);
  return sources;
}

std::vector<std::string> names_of(const ExtractedEntries& entries) {
  std::vector<std::string> names;
  for (const auto& symbol : entries.symbols) names.push_back(symbol.kind + " " + symbol.name);
  return names;
}

TEST(RepositorySymbols, ARustFunctionIsPlacedByItsWholeDeclaration) {
  const auto entries = extract_file_index(IndexLanguage::rust, "\n\nfn main() {}\nuse std::io;\npub use a::b;\n");
  ASSERT_EQ(entries.symbols.size(), 1U);
  EXPECT_EQ(entries.symbols[0], (IndexedSymbol{"main", "function", 3, 1, 3, 13}));
  EXPECT_EQ(entries.imports, (std::vector<IndexedImport>{{"use", "std::io", 4}, {"use", "pub use a::b", 5}}));
}

TEST(RepositorySymbols, RustItemKindsAreMapped) {
  const auto entries = extract_file_index(IndexLanguage::rust,
                                          "mod m { struct S; }\nenum E { A }\ntrait T {}\nimpl T for S {}\n"
                                          "type A = u8;\nconst C: u8 = 1;\nstatic X: u8 = 2;\nmacro_rules! mac { () => {} }\n");
  // The impl has no "name" field, so it gives no symbol.
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"module m", "struct S", "enum E", "trait T", "type A",
                                                         "constant C", "static X", "macro mac"}));
}

TEST(RepositorySymbols, TypeScriptDeclarationsAndModuleSources) {
  const auto entries = extract_file_index(IndexLanguage::typescript,
                                          "import { a } from './a';\n"
                                          "export { b };\n"
                                          "export * from \"./c\";\n"
                                          "import x from '';\n"
                                          "const y = 1;\n"
                                          "interface I { m(): void }\n"
                                          "class K { g() {} }\n"
                                          "abstract class L { abstract f(): void; }\n"
                                          "function h() {}\n"
                                          "type T = number;\n"
                                          "enum E { A }\n");
  // An export without a string gives no import, nor does a string of quotes only;
  // a lexical declaration has no "name" field and so no symbol, and an
  // abstract class is a kind of its own.
  EXPECT_EQ(sources_of(entries), (std::vector<std::string>{"import ./a", "export ./c"}));
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"interface I", "class K", "method g", "method f",
                                                         "function h", "type T", "enum E"}));
}

TEST(RepositorySymbols, TsxIsParsedWithItsOwnGrammar) {
  const auto entries =
      extract_file_index(IndexLanguage::tsx, "import React from 'react';\nexport function App() { return <div/>; }\n");
  EXPECT_EQ(sources_of(entries), (std::vector<std::string>{"import react"}));
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"function App"}));
}

TEST(RepositorySymbols, ColumnsCountBytes) {
  // "é" is two bytes: one column more than with an "e".
  const auto plain = extract_file_index(IndexLanguage::typescript, "/* e */   function f() {}\n");
  const auto accented = extract_file_index(IndexLanguage::typescript, "/* é */   function f() {}\n");
  ASSERT_EQ(plain.symbols.size(), 1U);
  ASSERT_EQ(accented.symbols.size(), 1U);
  EXPECT_EQ(plain.symbols[0].start_column, 11U);
  EXPECT_EQ(accented.symbols[0].start_column, 12U);
}

TEST(RepositorySymbols, LongTextsAreCutAtWholeCharacters) {
  const std::string name = std::string(255, 'a') + "éz";
  const auto entries = extract_file_index(IndexLanguage::rust, "fn " + name + "() {}\n");
  ASSERT_EQ(entries.symbols.size(), 1U);
  EXPECT_EQ(entries.symbols[0].name, std::string(255, 'a'));

  const std::string path = std::string(600, 'p');
  const auto imports = extract_file_index(IndexLanguage::rust, "use " + path + ";\n");
  ASSERT_EQ(imports.imports.size(), 1U);
  EXPECT_EQ(imports.imports[0].source, std::string(508, 'p'));  // 512 bytes of "use ppp…" less "use "
}

TEST(RepositorySymbols, BoundedNodeTextReplacesInvalidBytes) {
  const std::string content = "ab\xff" "cd";
  EXPECT_EQ(bounded_node_text(content, 0, content.size(), 100), "ab\xef\xbf\xbd" "cd");
  // The replacement character is three bytes and does not fit in four.
  EXPECT_EQ(bounded_node_text(content, 0, content.size(), 4), "ab");
  EXPECT_EQ(bounded_node_text(content, 3, 2, 100), "");
}

TEST(RepositorySymbols, SymbolsAreCappedInPreOrderAndImportsGoOn) {
  std::string content;
  for (int i = 0; i < 2500; ++i) content += "fn f" + std::to_string(i) + "() {}\n";
  content += "use last::one;\n";
  const auto entries = extract_file_index(IndexLanguage::rust, content);
  ASSERT_EQ(entries.symbols.size(), 2000U);
  EXPECT_EQ(entries.symbols.front().name, "f0");
  EXPECT_EQ(entries.symbols.back().name, "f1999");
  EXPECT_EQ(entries.symbols.back().start_line, 2000U);
  EXPECT_EQ(sources_of(entries), (std::vector<std::string>{"use last::one"}));
}

TEST(RepositorySymbols, DeepNestingDoesNotExhaustTheStack) {
  const std::string content = "const a = " + std::string(100'000, '[') + std::string(100'000, ']') + ";\nfunction g() {}\n";
  const auto entries = extract_file_index(IndexLanguage::typescript, content);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"function g"}));
}

}  // namespace
}  // namespace brindlemoor::repo_index
