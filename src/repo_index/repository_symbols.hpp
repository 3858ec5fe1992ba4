#pragma once
// Symbols and imports of one Rust, TypeScript or TSX source text, read from
// its syntax tree: declarations by their node kind, imports by their
// statement, each list bounded and sorted by position.

#include "repo_index/index_records.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::repo_index {

struct ExtractedEntries {
  std::vector<IndexedSymbol> symbols;
  std::vector<IndexedImport> imports;
};

// Parses `content` with the language's grammar. Empty lists when the grammar
// cannot be set or the parse gives no tree.
ExtractedEntries extract_file_index(IndexLanguage language, std::string_view content);

// The bytes `begin`..`end` of `content`, invalid UTF-8 read as U+FFFD, cut to
// the longest run of whole characters within `budget` bytes.
std::string bounded_node_text(std::string_view content, std::size_t begin, std::size_t end, std::size_t budget);

}  // namespace brindlemoor::repo_index
