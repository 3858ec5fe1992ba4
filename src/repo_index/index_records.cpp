#include "repo_index/index_records.hpp"

namespace brindlemoor::repo_index {

std::optional<IndexLanguage> repository_index_language(std::string_view relative_path) {
  const auto slash = relative_path.find_last_of("/\\");
  const auto name = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  // A name that only starts with a dot (".rs") has no extension.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto extension = name.substr(dot + 1);
  if (extension == "rs") return IndexLanguage::rust;
  if (extension == "ts") return IndexLanguage::typescript;
  if (extension == "tsx") return IndexLanguage::tsx;
  return std::nullopt;
}

std::string_view index_language_name(IndexLanguage language) {
  switch (language) {
    case IndexLanguage::rust: return "rust";
    case IndexLanguage::typescript: return "typescript";
    case IndexLanguage::tsx: return "tsx";
  }
  return "rust";
}

}  // namespace brindlemoor::repo_index
