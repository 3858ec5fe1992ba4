#include "files/workspace/workspace_file_json.hpp"

namespace brindlemoor::files {
using support::field;

const support::RecordReader<FileContentResponse>& record_reader(support::Tag<FileContentResponse>) {
  using R = FileContentResponse;
  static const support::RecordReader<R> reader(
      "FileContentResponse", support::UnknownKeys::ignore,
      {field("content", &R::content), field("encoding", &R::encoding), field("kind", &R::kind),
       field("mediaType", &R::media_type), field("modifiedAt", &R::modified_at), field("name", &R::name),
       field("relativePath", &R::relative_path), field("revision", &R::revision), field("size", &R::size)});
  return reader;
}

const support::RecordReader<WorkspaceFileStat>& record_reader(support::Tag<WorkspaceFileStat>) {
  using R = WorkspaceFileStat;
  static const support::RecordReader<R> reader(
      "WorkspaceFileStat", support::UnknownKeys::ignore,
      {field("exists", &R::exists), field("modifiedAt", &R::modified_at), field("size", &R::size)});
  return reader;
}

const support::RecordReader<WorkspaceDirectoryEntry>& record_reader(support::Tag<WorkspaceDirectoryEntry>) {
  using R = WorkspaceDirectoryEntry;
  static const support::RecordReader<R> reader(
      "WorkspaceDirectoryEntry", support::UnknownKeys::ignore,
      {field("absolutePath", &R::absolute_path), field("isSymbolicLink", &R::is_symbolic_link), field("kind", &R::kind),
       field("name", &R::name), field("relativePath", &R::relative_path)});
  return reader;
}

nlohmann::ordered_json to_json(const FileContentResponse& file) {
  return support::write_record<nlohmann::ordered_json>(file);
}

nlohmann::ordered_json to_json(const WorkspaceFileStat& stat) {
  return support::write_record<nlohmann::ordered_json>(stat);
}

nlohmann::ordered_json to_json(const std::vector<WorkspaceDirectoryEntry>& entries) {
  return support::write_records(entries);
}

}  // namespace brindlemoor::files
