#include "repo_index/repository_symbols.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
}

namespace brindlemoor::repo_index {
namespace {

constexpr std::size_t name_budget = 256;
constexpr std::size_t import_budget = 512;

struct KindMapping {
  std::string_view node;
  std::string_view symbol;
};

constexpr KindMapping typescript_symbols[] = {
    {"enum_declaration", "enum"},
    {"class_declaration", "class"},
    {"method_definition", "method"},
    {"lexical_declaration", "variable"},
    {"function_declaration", "function"},
    {"interface_declaration", "interface"},
    {"type_alias_declaration", "type"},
    {"abstract_method_signature", "method"},
};

constexpr KindMapping rust_symbols[] = {
    {"mod_item", "module"},     {"enum_item", "enum"},     {"impl_item", "impl"},
    {"type_item", "type"},      {"trait_item", "trait"},   {"const_item", "constant"},
    {"struct_item", "struct"},  {"static_item", "static"}, {"function_item", "function"},
    {"macro_definition", "macro"},
};

const TSLanguage* grammar(IndexLanguage language) {
  switch (language) {
    case IndexLanguage::rust: return tree_sitter_rust();
    case IndexLanguage::typescript: return tree_sitter_typescript();
    case IndexLanguage::tsx: return tree_sitter_tsx();
  }
  return nullptr;
}

std::optional<std::string_view> symbol_kind(IndexLanguage language, std::string_view node_kind) {
  const auto find = [&](const auto& table) -> std::optional<std::string_view> {
    for (const auto& mapping : table) {
      if (mapping.node == node_kind) return mapping.symbol;
    }
    return std::nullopt;
  };
  return language == IndexLanguage::rust ? find(rust_symbols) : find(typescript_symbols);
}

std::uint32_t one_based(std::uint32_t value) { return value + 1; }

std::string node_text(std::string_view content, TSNode node, std::size_t budget) {
  return bounded_node_text(content, ts_node_start_byte(node), ts_node_end_byte(node), budget);
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

// The source of an import or export statement: its first direct string child, unquoted.
std::optional<std::string> module_source(std::string_view content, TSNode statement) {
  const std::uint32_t count = ts_node_child_count(statement);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(statement, i);
    const std::string_view kind = ts_node_type(child);
    if (kind != "string" && kind != "string_fragment") continue;
    const std::string text = node_text(content, child, import_budget);
    const auto source = trim_chars(text, "'\"`");
    if (source.empty()) return std::nullopt;
    return std::string(source);
  }
  return std::nullopt;
}

// The path of a use declaration: its text without the leading "use"s, the
// trailing ";"s and the white space around.
std::optional<std::string> use_source(std::string_view content, TSNode declaration) {
  const std::string text = node_text(content, declaration, import_budget);
  std::string_view source = text;
  while (source.starts_with("use")) source.remove_prefix(3);
  while (source.ends_with(';')) source.remove_suffix(1);
  source = support::trim_white_space(source);
  if (source.empty()) return std::nullopt;
  return std::string(source);
}

void take_symbol(std::string_view content, IndexLanguage language, TSNode node, ExtractedEntries& out) {
  const auto kind = symbol_kind(language, ts_node_type(node));
  if (!kind) return;
  const TSNode name = ts_node_child_by_field_name(node, "name", 4);
  if (ts_node_is_null(name)) return;
  std::string text = node_text(content, name, name_budget);
  if (text.empty()) return;
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  out.symbols.push_back({std::move(text), std::string(*kind), one_based(start.row), one_based(start.column),
                         one_based(end.row), one_based(end.column)});
}

void take_import(std::string_view content, IndexLanguage language, TSNode node, ExtractedEntries& out) {
  const std::string_view node_kind = ts_node_type(node);
  std::optional<std::string> source;
  std::string_view kind;
  if (language == IndexLanguage::rust) {
    if (node_kind != "use_declaration") return;
    kind = "use";
    source = use_source(content, node);
  } else {
    if (node_kind == "import_statement") {
      kind = "import";
    } else if (node_kind == "export_statement") {
      kind = "export";
    } else {
      return;
    }
    source = module_source(content, node);
  }
  if (!source) return;
  out.imports.push_back({std::string(kind), std::move(*source), one_based(ts_node_start_point(node).row)});
}

// Every node in pre-order through one cursor: no recursion, so deeply nested
// input costs the cursor's own heap stack and never the thread's.
void collect_index_entries(TSNode root, std::string_view content, IndexLanguage language, ExtractedEntries& out) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    const bool symbols_open = out.symbols.size() < max_symbols_per_file;
    const bool imports_open = out.imports.size() < max_imports_per_file;
    if (!symbols_open && !imports_open) break;
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    if (symbols_open) take_symbol(content, language, node, out);
    if (out.imports.size() < max_imports_per_file) take_import(content, language, node, out);
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace

std::string bounded_node_text(std::string_view content, std::size_t begin, std::size_t end, std::size_t budget) {
  end = std::min(end, content.size());
  if (begin >= end) return {};
  // Each source byte decodes to at least one byte, so the characters that
  // start within the first `budget` bytes fill the budget; four more bytes
  // keep the last of them whole.
  const std::size_t length = std::min(end - begin, budget + 4);
  std::string text = support::decode_lossy(content.substr(begin, length));
  text.resize(support::cut_at_byte_limit(text, budget).size());
  return text;
}

ExtractedEntries extract_file_index(IndexLanguage language, std::string_view content) {
  ExtractedEntries entries;
  const std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser(ts_parser_new(), &ts_parser_delete);
  if (!parser || !ts_parser_set_language(parser.get(), grammar(language))) return entries;
  const std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
      ts_parser_parse_string_encoding(parser.get(), nullptr, content.data(), static_cast<std::uint32_t>(content.size()),
                                      TSInputEncodingUTF8),
      &ts_tree_delete);
  if (!tree) return entries;
  collect_index_entries(ts_tree_root_node(tree.get()), content, language, entries);

  std::ranges::stable_sort(entries.symbols, [](const IndexedSymbol& a, const IndexedSymbol& b) {
    return std::tie(a.start_line, a.start_column, a.kind, a.name) <
           std::tie(b.start_line, b.start_column, b.kind, b.name);
  });
  std::ranges::stable_sort(entries.imports, [](const IndexedImport& a, const IndexedImport& b) {
    return std::tie(a.line, a.kind, a.source) < std::tie(b.line, b.kind, b.source);
  });
  if (entries.symbols.size() > max_symbols_per_file) entries.symbols.resize(max_symbols_per_file);
  if (entries.imports.size() > max_imports_per_file) entries.imports.resize(max_imports_per_file);
  return entries;
}

}  // namespace brindlemoor::repo_index
