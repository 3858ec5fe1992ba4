#pragma once
// The records of a workspace's repository index: which files it reads, and
// the bounded symbols and imports it keeps of each.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::repo_index {

enum class IndexLanguage : std::uint8_t { rust, typescript, tsx };

// By the exact text after the last dot of the path: "rs", "ts" or "tsx".
std::optional<IndexLanguage> repository_index_language(std::string_view relative_path);

// "rust", "typescript" or "tsx": the stored language text.
std::string_view index_language_name(IndexLanguage language);

inline constexpr std::size_t max_symbols_per_file = 2000;
inline constexpr std::size_t max_imports_per_file = 1000;

struct IndexedSymbol {
  std::string name;  // at most 256 bytes
  std::string kind;
  std::uint32_t start_line = 0;  // every position 1-based; columns count bytes
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;

  bool operator==(const IndexedSymbol&) const = default;
};

struct IndexedImport {
  std::string kind;    // "import", "export" or "use"
  std::string source;  // at most 512 bytes
  std::uint32_t line = 0;

  bool operator==(const IndexedImport&) const = default;
};

// One parsed file; no symbols and no imports stand for a file not parsed.
struct ExtractedFileIndex {
  std::string relative_path;
  IndexLanguage language = IndexLanguage::rust;
  std::vector<IndexedSymbol> symbols;
  std::vector<IndexedImport> imports;
};

// What a write stored for one file.
struct IndexedFile {
  std::string workspace_id;
  std::string relative_path;
  std::string revision;
  std::int64_t size = 0;
  std::string language;
  std::string status;
  std::optional<std::string> error;
  std::string updated_at;
};

}  // namespace brindlemoor::repo_index
