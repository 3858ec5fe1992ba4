#include "github/projects/project_requests.hpp"

namespace brindlemoor::github {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<ProjectCatalogRequest>& record_reader(Tag<ProjectCatalogRequest>) {
  using R = ProjectCatalogRequest;
  static const RecordReader<R> reader(
      "ProjectCatalogRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("owner", &R::owner), field("repository", &R::repository)});
  return reader;
}

const RecordReader<ProjectCreateRequest>& record_reader(Tag<ProjectCreateRequest>) {
  using R = ProjectCreateRequest;
  static const RecordReader<R> reader("ProjectCreateRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("owner", &R::owner),
                                       field("title", &R::title), field("repository", &R::repository)});
  return reader;
}

const RecordReader<ProjectConfigureRequest>& record_reader(Tag<ProjectConfigureRequest>) {
  using R = ProjectConfigureRequest;
  static const RecordReader<R> reader("ProjectConfigureRequest", UnknownKeys::ignore,
                                      {field("projectId", &R::project_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::github
