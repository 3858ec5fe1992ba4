#pragma once
// The languages the editor's language features serve, each with exactly one
// server definition in the catalogue.

#include "support/json/tag.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brindlemoor::lsp {

enum class LspLanguage : std::uint8_t {
  typescript,
  javascript,
  rust,
  python,
  go,
  html,
  css,
  json,
  yaml,
  bash,
  php,
  c,
  cpp,
  csharp,
  java,
  ruby,
  kotlin,
  dart,
  lua,
  sql,
  swift,
};

// The JSON names, by ordinal; the request reader accepts exactly these.
inline constexpr std::array<std::string_view, 21> lsp_language_names{
    "typescript", "javascript", "rust", "python", "go",   "html",   "css",  "json", "yaml", "bash", "php",
    "c",          "cpp",        "csharp", "java", "ruby", "kotlin", "dart", "lua",  "sql",  "swift"};

constexpr std::string_view lsp_language_name(LspLanguage language) {
  return lsp_language_names[static_cast<std::size_t>(language)];
}

// Lets request records read a language by its name.
constexpr std::span<const std::string_view> enum_names(support::Tag<LspLanguage>) { return lsp_language_names; }

}  // namespace brindlemoor::lsp
