#include "files/workspace_file_json.hpp"

namespace brindlemoor::files {
namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const FileContentResponse& file) {
  nlohmann::ordered_json value;
  value["content"] = file.content;
  value["encoding"] = file.encoding;
  value["kind"] = file.kind;
  value["mediaType"] = file.media_type;
  value["modifiedAt"] = file.modified_at;
  value["name"] = file.name;
  value["relativePath"] = file.relative_path;
  value["revision"] = file.revision;
  value["size"] = file.size;
  return value;
}

nlohmann::ordered_json to_json(const WorkspaceFileStat& stat) {
  nlohmann::ordered_json value;
  value["exists"] = stat.exists;
  value["modifiedAt"] = or_null(stat.modified_at);
  value["size"] = or_null(stat.size);
  return value;
}

nlohmann::ordered_json to_json(const std::vector<WorkspaceDirectoryEntry>& entries) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    nlohmann::ordered_json value;
    value["absolutePath"] = entry.absolute_path;
    value["isSymbolicLink"] = entry.is_symbolic_link;
    value["kind"] = entry.kind;
    value["name"] = entry.name;
    value["relativePath"] = entry.relative_path;
    list.push_back(std::move(value));
  }
  return list;
}

}  // namespace brindlemoor::files
